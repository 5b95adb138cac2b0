// What the WebAssembly module imports from the page (emscripten --js-library). Each function
// hands over to the page's own objects in page.js: KvdPage (views, canvases, capture, reports)
// and KvdSound (the AudioContext and its worklet).
mergeInto(LibraryManager.library, {
  kvd_now: function () { return performance.now(); },
  kvd_message: function (text, caption) { KvdPage.message(UTF8ToString(text), UTF8ToString(caption)); },
  kvd_show_view: function (view) { KvdPage.showView(view); },
  kvd_report: function (text) { KvdPage.report(UTF8ToString(text)); },
  kvd_present: function (rgba, width, height) {
    KvdPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
  },
  kvd_capture_frame: function (index, digest, pixels) {
    KvdPage.keepFrame(index, digest >>> 0, pixels ? HEAPU16.slice(pixels >> 1, (pixels >> 1) + 640 * 480) : null);
  },
  kvd_capture_done: function (ok, frames, soundFrames) { KvdPage.captureDone(!!ok, frames, soundFrames); },
  kvd_cursor: function (visible) { KvdPage.cursor(!!visible); },
  kvd_fullscreen: function (on) { return KvdPage.fullscreen(!!on) ? 1 : 0; },
  kvd_exit: function (code) { KvdPage.exit(code); },

  kvd_sound_open: function (rate) { return KvdSound.open(rate) ? 1 : 0; },
  kvd_sound_play: function () { KvdSound.play(); },
  kvd_sound_hand_over: function (samples, frames) {
    KvdSound.handOver(HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2));
  },
  kvd_sound_played_frames: function () { return KvdSound.playedFrames(); },
  kvd_sound_reset: function () { KvdSound.reset(); },
  kvd_sound_close: function () { KvdSound.close(); },

  kvd_dialog_begin: function (width, height) { KvdPage.dialogBegin(width, height); },
  kvd_dialog_fill: function (x, y, w, h, colour) { KvdPage.dialogFill(x, y, w, h, colour >>> 0); },
  kvd_dialog_text: function (text, x, y, cx, cy, cw, ch) {
    KvdPage.dialogText(UTF8ToString(text), x, y, cx, cy, cw, ch);
  },
  kvd_dialog_text_width: function (text) { return KvdPage.dialogTextWidth(UTF8ToString(text)); },
  kvd_dialog_font_height: function () { return KvdPage.dialogFontHeight(); },
  kvd_dialog_line_skip: function () { return KvdPage.dialogLineSkip(); },
  kvd_dialog_image: function (rgba, width, height, x, y) {
    KvdPage.dialogImage(HEAPU8.slice(rgba, rgba + width * height * 4), width, height, x, y);
  },
});
