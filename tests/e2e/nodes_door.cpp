// A door for the several-node tests: it joins the data folder's world and
// runs the commands its caller types, one line each, answering each with a
// line of its own. Messages from other nodes are shown as the kit shows
// them while it waits for the next command.
//   scores N      submits N rising scores for "node-K" (K this node)
//   table         the score table: "table SUBMITTED" and "score KEY N" lines
//   hold          takes record 0 of PLAYERS.DAT and keeps it until killed
//   take          waits for record 0 and says how long it took
//   who           who's online: "who NODE ALIAS (KEY)" lines, then "end"
//   send N NODE   sends N numbered lines to NODE
//   busy          reads nothing until the file WAKE is in the data folder
//   quit
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "door_kit/doorkit.h"
#include "host/wiring/wiring.h"
#include "nodes/nodes.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void run(nodes::Node& node, nodes::DataFolder& data, const std::string& command) {
  int count = 0, to = 0;
  nodes::ScoreTable table(data, "test", 10);
  if (std::sscanf(command.c_str(), "scores %d", &count) == 1) {
    const std::string key = "node-" + std::to_string(KZNODE);
    for (int i = 0; i < count; ++i) {
      const nodes::Result r = table.submit(key, key, KZNODE * 100000LL + i);
      if (!r.ok()) KZPRINTF("failed %s\n", r.error.c_str());
    }
    KZPRINTF("scored %d\n", count);
  } else if (command == "table") {
    KZPRINTF("table %llu\n", static_cast<unsigned long long>(table.submitted()));
    for (const nodes::Score& s : table.top()) KZPRINTF("score %s %lld\n", s.user_key.c_str(), static_cast<long long>(s.score));
    KZPRINTF("end\n");
  } else if (command == "hold" || command == "take") {
    std::string error;
    auto file = nodes::RecordFile::open(data, "PLAYERS.DAT", 32, error);
    if (!file) {
      KZPRINTF("failed %s\n", error.c_str());
      return;
    }
    if (command == "take") KZPRINTF("waiting\n");
    const auto start = Clock::now();
    const nodes::Result r = file->update(0, [&](std::vector<std::uint8_t>&) {
      if (command == "take") return true;
      KZPRINTF("holding\n");
      for (;;) KZGETCH();
    }, 60000);
    KZPRINTF(r.ok() ? "took after %lld ms\n" : "timed out after %lld ms\n", ms_since(start));
  } else if (command == "who") {
    for (const nodes::OnlineEntry& e : node.online())
      KZPRINTF("who %d %s (%s)\n", e.node, e.alias.c_str(), e.user_key.c_str());
    KZPRINTF("end\n");
  } else if (std::sscanf(command.c_str(), "send %d %d", &count, &to) == 2) {
    const auto start = Clock::now();
    int reached = 0;
    for (int i = 0; i < count; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "m%05d", i);
      reached += node.send_to_node(to, text);
    }
    KZPRINTF("sent %d in %lld ms\n", reached, ms_since(start));
  } else if (command == "busy") {
    KZPRINTF("busy\n");
    std::string ignored;
    while (!data.read_file("WAKE", 16, ignored).ok()) delay(20);
    KZPRINTF("awake\n");
  }
}

int nodes_door(int argc, char** argv) {
  KZINITIALIZE(argc, argv);
  COPY_STRING_GLOBAL(KZDOORNAME, "Nodes Test Door");
  std::string error;
  auto node = nodes::Node::join(error);
  nodes::DataFolder data;
  if (!node || !data.open(nodes::DataFolder::default_path()).ok()) {
    KZPRINTF("cannot join: %s\n", error.c_str());
    return 1;
  }
  KZPRINTF("node %d ready\n", KZNODE);
  for (;;) {
    char line[80];
    KZGETS(line, sizeof line);
    if (std::strcmp(line, "quit") == 0) return 0;
    run(*node, data, line);
  }
}

}  // namespace

int main(int argc, char** argv) { return host::run_door(nodes_door, argc, argv); }
