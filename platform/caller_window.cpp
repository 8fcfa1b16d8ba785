#include "platform/caller_window.h"

#include "platform/machine.h"
#include "platform/uart.h"

bool caller_window_size(int port, int& rows, int& columns, const char** origin) {
  const pc::Uart* uart = port >= 1 && port <= 4 ? pc::com_port(port) : nullptr;
  if (uart == nullptr || uart->line() == nullptr) return false;
  if (uart->line()->caller_size(rows, columns)) {
    if (origin) *origin = "the line";
    return true;
  }
  const pc::Wiring& m = pc::machine().wiring;
  if (m.environment_rows <= 0 || m.environment_columns <= 0) return false;
  rows = m.environment_rows;
  columns = m.environment_columns;
  if (origin) *origin = "LINES and COLUMNS";
  return true;
}
