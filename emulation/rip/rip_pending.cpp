// Temporary: replaced by the mouse, button, image and text-block code as it lands.
#include "emulation/rip/rip_emulator.h"

void RIPEMULATORCLASS::MOUSEON() {}
void RIPEMULATORCLASS::MOUSEOFF() {}
std::int16_t RIPEMULATORCLASS::MBHIT() { return 0; }
std::int16_t RIPEMULATORCLASS::GETMB() { return 0; }
void RIPEMULATORCLASS::PUTMB(std::int16_t) {}
std::int16_t RIPEMULATORCLASS::CHECKFORKEYBOARDHIT(std::int16_t key) { return key; }
void RIPEMULATORCLASS::CHECKFORMOUSEHIT() {}
void RIPEMULATORCLASS::MOUSERESET() { MOUSEPRESENT = 0; }
void RIPEMULATORCLASS::MOUSEREAD() {}
void RIPEMULATORCLASS::KILLMOUSEREGIONS() {
  MOUSEFIELDCOUNT = 0;
  MBIN = MBOUT = MBBUFFER;
}
void RIPEMULATORCLASS::DOMOUSEHIT(std::int16_t) {}
void RIPEMULATORCLASS::RIP_MOUSE(const char*) {}
void RIPEMULATORCLASS::RIP_KILL_MOUSE_FIELDS() {}

void RIPEMULATORCLASS::DISPLAYBUTTON(MOUSESTRUCT&) {}
void RIPEMULATORCLASS::RIP_BUTTON_STYLE(const char*) {}
void RIPEMULATORCLASS::RIP_BUTTON(const char*) {}

void RIPEMULATORCLASS::PUTCLIPBOARD(std::uint16_t, const void*) {}
void RIPEMULATORCLASS::LOADANDDISPLAYICON(std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                                          const char*, const char*) {}
void RIPEMULATORCLASS::GETICONPARAMETERS(const char*, std::int16_t& width_less_one,
                                         std::int16_t& height_less_one, std::int16_t& hot_present) {
  width_less_one = height_less_one = hot_present = 0;
}
void RIPEMULATORCLASS::RIP_GET_IMAGE(const char*) {}
void RIPEMULATORCLASS::RIP_PUT_IMAGE(const char*) {}
void RIPEMULATORCLASS::RIP_WRITE_ICON(const char*) {}
void RIPEMULATORCLASS::RIP_LOAD_ICON(const char*) {}

void RIPEMULATORCLASS::RIP_BEGIN_TEXT(const char*) {}
void RIPEMULATORCLASS::RIP_REGION_TEXT(const char*) {}
void RIPEMULATORCLASS::RIP_END_TEXT() {}
void RIPEMULATORCLASS::RIP_COPY_REGION(const char*) {}
void RIPEMULATORCLASS::RIP_READ_SCENE(const char*) {}
void RIPEMULATORCLASS::RIP_NO_MORE() {}
