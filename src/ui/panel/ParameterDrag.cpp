/*
 * Uses the active flag so that end() closes an open gesture once and otherwise does nothing.
 */
#include "ui/panel/ParameterDrag.h"

namespace zep
{
void ParameterDrag::begin (float coordinate)
{
    startCoordinate = coordinate;
    startValue = parameter.getValue();
    parameter.beginChangeGesture();
    active = true;
}

void ParameterDrag::end()
{
    if (active)
        parameter.endChangeGesture();

    active = false;
}
} // namespace zep
