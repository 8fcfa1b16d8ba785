#include "platform/caller_window.h"

#include "platform/uart.h"

bool caller_window_size(int port, int& rows, int& columns) {
  const pc::Uart* uart = port >= 1 && port <= 4 ? pc::com_port(port) : nullptr;
  return uart != nullptr && uart->line() != nullptr && uart->line()->caller_size(rows, columns);
}
