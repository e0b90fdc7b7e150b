// The splash window that the factory may show while it starts: the logo, a line of
// text and a progress bar. One form per module, created on the first Display.
//
// The window lives on a thread of its own that does nothing but serve it: start-up
// steps can block the initialising thread for a long time (a slow copy from the shared
// folder, restoring a large file), and a window served by that thread could not repaint
// meanwhile. Display and Clear hand their work to the window's thread, which paints
// from its own queue: a start-up never waits for a repaint. The thread keeps the module
// loaded while it runs.
#pragma once

#include <string>

class TSplashForm {
public:
    // Shows the window (non-modal, without taking the focus). A non-empty message
    // becomes the label's text, cut at its end with "..." to fit, and the hint of the
    // window's parts; position -1 hides the progress bar, any other shows it with
    // range 0..max. Only what changes the picture reaches the window: a new text, or a
    // position that moves the bar by a hundredth of its range (at most 101 updates
    // from empty to full). Those go without waiting for the window's thread, except
    // the window or its bar appearing or going, which is in effect when the call
    // returns. Nothing happens when the splash is disabled for the module; a window
    // that cannot be created is no error (the splash is only a picture of the start-up).
    static void Display(const std::string& message, int position = -1, int max = 0);
    // Display without a message.
    static void ShowProgress(int position, int max);
    // Hides the window and puts the label back to "Загрузка . . .". A failure is
    // raised as Exception "TSplashForm.Clear: <message>".
    static void Clear();
};

// Clears the splash when the scope is left by an exception (a failure to clear is then
// dropped: the first failure is the one to report). Dismiss before clearing normally.
class TSplashClearOnFailure {
public:
    TSplashClearOnFailure() = default;
    TSplashClearOnFailure(const TSplashClearOnFailure&) = delete;
    TSplashClearOnFailure& operator=(const TSplashClearOnFailure&) = delete;
    ~TSplashClearOnFailure() {
        if (!FDismissed) try {
                TSplashForm::Clear();
            } catch (...) {}
    }
    void Dismiss() { FDismissed = true; }

private:
    bool FDismissed = false;
};

// The label's text when the window has no message.
extern const char kSplashDefaultCaption[];
// Window class and caption of the splash window (for finding it).
extern const char kSplashFormClassName[];
extern const char kSplashFormCaption[];

// The message as the label shows it: text cut at its end, "..." appended, until its
// width (measured by measure) is at most maxWidth.
template <class Measure>
std::string FitTextWithEllipsis(const std::string& text, int maxWidth, Measure measure);

// Whether the splash is disabled for this module: "-no-splash" without "-show-splash"
// on the command line when the module loaded.
bool SplashDisabledForModule();

// Unit start-up fixes the disabled flag; shut-down destroys the form.
void USplashForm_Initialize();
void USplashForm_Finalize();

template <class Measure>
std::string FitTextWithEllipsis(const std::string& text, int maxWidth, Measure measure) {
    if (measure(text) <= maxWidth) return text;
    // The widths of prefixes grow with their length: search the longest that fits.
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo + 1) / 2;
        if (measure(text.substr(0, mid) + "...") <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.substr(0, lo) + "...";
}
