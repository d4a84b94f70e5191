#include "webpage.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

namespace {

// The page's style sheet says what the class does (web/index.html).
EM_JS(void, addFillingClassToCanvas, (), { Module['canvas'].classList.add('fills-window'); });

} // namespace

void WebPage::canvasFillsWindow()
{
    addFillingClassToCanvas();
}
#else
void WebPage::canvasFillsWindow() {}
#endif
