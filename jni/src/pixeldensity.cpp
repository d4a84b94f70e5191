#include "pixeldensity.h"

void PixelDensity::followTheScreensScale()
{
#ifdef _WIN32
    // A hint loses to the variable of the same name in the environment, so a
    // user's own setting stands.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
#endif
}
