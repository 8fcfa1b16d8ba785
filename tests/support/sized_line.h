// A scripted line that has been told the caller's window size (rows 0: not).
#pragma once

#include "platform/line.h"

namespace testing_support {

struct SizedLine : pc::ScriptedLine {
  int rows = 0, columns = 0;
  bool caller_size(int& r, int& c) const override {
    if (rows == 0) return false;
    r = rows;
    c = columns;
    return true;
  }
};

}  // namespace testing_support
