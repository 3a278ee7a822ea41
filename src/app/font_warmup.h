#pragma once

namespace zorblax {

/** Loads the fonts' configuration (fontconfig's files and caches, several milliseconds)
 *  on a worker thread, so that the window, built meanwhile, finds it loaded. Called
 *  once the window will really open, never on a way out of the program; nothing else
 *  reads the fonts until `await_font_warmup()`, which also comes before the program
 *  ends. */
void start_font_warmup();

/** Waits until the loading `start_font_warmup()` began has finished; returns at once
 *  when it was never started or has been waited for. The window calls it before its
 *  first text is measured, so fontconfig is never loaded twice at the same time. */
void await_font_warmup();

}  // namespace zorblax
