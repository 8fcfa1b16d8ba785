// A teleconference: every caller in it sees the lines the others type, as
// they arrive, without losing the line they are typing themselves. Built
// on the nodes library: who's online for "who is here", a message to every
// other node for each line.
//
//   g++ teleconference.cpp $(pkg-config --cflags --libs quellix-doorkit) -o teleconference
//   DOORKIT_DATA_FOLDER=/srv/bbs/doors/data ./teleconference door.cfg
//
// Commands: /who lists who is here, /quit (or /q) leaves.
#include <door_kit/doorkit.h>
#include <host/wiring/wiring.h>
#include <nodes/nodes.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* ACTIVITY = "in the teleconference";
constexpr int LINE_LENGTH = 70;

std::unique_ptr<nodes::Node> g_node;

bool in_conference(const nodes::OnlineEntry& e) { return e.activity == ACTIVITY; }

void show_who_is_here() {
  KZSETCOLOR(11, 0);
  KZPRINTF("Here now:\n");
  for (const nodes::OnlineEntry& e : g_node->online()) {
    if (!in_conference(e)) continue;
    KZSETCOLOR(15, 0);
    KZPRINTF("  %-30s", e.alias.c_str());
    KZSETCOLOR(3, 0);
    KZPRINTF(" node %d%s\n", e.node, e.id == g_node->id() ? " (you)" : "");
  }
}

// The others' lines, shown above the line being typed.
void show_message(const nodes::Message& m) {
  const std::string shown = m.from_alias + " (node " + std::to_string(m.from_node) + "): " + m.text;
  KZSHOWLINE(shown.c_str(), 14, 0);
}

// Every other caller in the conference hears `text`.
void say(const std::string& text) {
  for (const nodes::OnlineEntry& e : g_node->online()) {
    if (e.id != g_node->id() && in_conference(e)) g_node->send(e, text);
  }
}

// Leaving, however the door ends: the exit procedure runs on every way out.
void leave() {
  if (!g_node) return;
  say("left the conference.");
  g_node.reset();
}

int teleconference(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Teleconference");
  std::string error;
  g_node = nodes::Node::join(error);
  if (!g_node) {
    KZSETCOLOR(12, 0);
    KZPRINTF("The teleconference is closed: %s\n", error.c_str());
    return 1;
  }
  dos_atexit(leave);
  g_node->set_activity(ACTIVITY);
  g_node->watch_in_kit_waits(show_message);

  KZCLRSCR();
  KZSETCOLOR(14, 0);
  KZPRINTF("Teleconference\n\n");
  KZSETCOLOR(7, 0);
  KZPRINTF("Type a line and Enter to say it; /who lists who is here, /quit leaves.\n\n");
  show_who_is_here();
  say("joined the conference.");

  for (;;) {
    KZSETCOLOR(10, 0);
    KZPUTS("> ");
    KZSETCOLOR(7, 0);
    char line[LINE_LENGTH + 1];
    KZGETS(line, sizeof line);
    if (std::strcmp(line, "/quit") == 0 || std::strcmp(line, "/q") == 0) break;
    if (std::strcmp(line, "/who") == 0) {
      show_who_is_here();
    } else if (line[0]) {
      say(line);
    }
  }
  KZSETCOLOR(7, 0);
  KZPRINTF("Goodbye, %s.\n", KZUSERFIRSTNAME);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(teleconference, argc, argv); }
