/*
 * Every argument is accepted and ignored, so a call changes nothing.
 */
#include "machine/machine.h"
#include "machine/video.h"

namespace mode13 {

void Video::DrawGraphicsChar(int row, int column, uint8_t ch, uint8_t colour) {
  (void)row;
  (void)column;
  (void)ch;
  (void)colour;
}

}  // namespace mode13
