// An art file as quellix-render reads it: its SAUCE record, then its content
// onto the whole canvas, as wide as the record says. The record's content
// length lies inside the file, the canvas stays within its limits, and
// every cell holds a character and an attribute.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/files/sauce.h"
#include "tools/ansi_canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  std::size_t content = 0;
  const auto sauce = host::read_sauce(file, &content);
  fuzz_support::check(content <= size);
  if (sauce) fuzz_support::check(content + 128 <= size);
  AnsiCanvas canvas(sauce && sauce->width() > 0 ? sauce->width() : 80);
  canvas.write(data, content);
  fuzz_support::check(canvas.rows() >= 1 && canvas.rows() <= AnsiCanvas::MAX_ROWS);
  fuzz_support::check(canvas.columns() >= 1 && canvas.columns() <= AnsiCanvas::MAX_COLUMNS);
  volatile std::uint8_t sink = canvas.cells()[static_cast<std::size_t>(canvas.rows()) * canvas.columns() * 2 - 1];
  (void)sink;
  return 0;
}
