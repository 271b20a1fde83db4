/*
 * Runs parsed script commands one at a time on main run loop timers. start() schedules runNext(),
 * which runs the next command through its family's table and schedules itself again after the
 * delay that command answers. fail() records "SOURCE:LINE: message", and finish() sets the exit
 * code once. Every scheduled timer is kept so the destructor can invalidate it.
 */
#include "shell/AppScriptDriver.h"

#include <algorithm>

#include "character/ShakeSource.h"
#include "platform/Log.h"
#include "platform/View.h"
#include "platform/Window.h"

// The run of a script: one command after the other on the main loop's clock. What a command
// does is in the family it belongs to (see commands()).

AppScriptDriver::AppScriptDriver(std::vector<ScriptCommand> commands, MimicorViewController& screen,
                                 plat::Window& window, Options options)
    : commands_(std::move(commands)),
      screen_(screen),
      window_(window),
      options_(std::move(options)),
      speak_(defaultSpeakFunction()),
      log_(&plat::problemStream()) {
    shaker_ = std::make_unique<ShakeSource>(ShakeSource::toWindow(window_));
}

AppScriptDriver::~AppScriptDriver() {
    // Timers are invalidated only while a main run loop still exists.
    if (!plat::RunLoop::hasMain()) return;
    for (plat::RunLoop::TimerId id : timers_) plat::RunLoop::main().invalidateTimer(id);
}

void AppScriptDriver::after(double delay, plat::RunLoop::Task fn) {
    timers_.push_back(
        plat::RunLoop::main().scheduleTimer(std::max(0.0, delay), false, std::move(fn)));
}

void AppScriptDriver::start() {
    after(0, [this] { runNext(); });
}

void AppScriptDriver::runNext() {
    timers_.clear();  // every timer scheduled so far has fired
    if (finished_) return;
    if (next_ >= commands_.size()) {
        finish(0);
        return;
    }
    const ScriptCommand& c = commands_[next_++];
    const std::optional<double> delay = execute(c);
    // Nullopt, or a finish during the command, ends the run. kContinuesItself means the command
    // calls runNext itself, so scheduling here too would run the next command twice.
    if (!delay || finished_ || *delay == kContinuesItself) return;
    after(*delay, [this] { runNext(); });
}

void AppScriptDriver::fail(const ScriptCommand& c, const std::string& message) {
    error_ = options_.sourceName + ":" + std::to_string(c.line) + ": " + message;
    if (log_) *log_ << error_ << "\n";
    finish(1);
}

void AppScriptDriver::finish(int code) {
    // The first finish wins: after fail(), reaching the end of the script keeps exit code 1.
    if (finished_) return;
    finished_ = true;
    exitCode_ = code;
    if (options_.stopLoopWhenDone) plat::RunLoop::main().stop(code);
}

std::optional<double> AppScriptDriver::execute(const ScriptCommand& c) {
    const Command* command = commandOfKind(c.kind);
    // A kind with no table row does nothing and is followed at once, with a delay of 0.
    return command ? (this->*command->run)(c) : std::optional<double>(0.0);
}

void AppScriptDriver::tapButton(plat::Button* button) {
    const plat::Rect b = button->bounds();
    // For bounds 40×20 the touch lands at (20, 10) before conversion, so the window's hit-testing
    // picks the view that receives it.
    const plat::Point p = button->convertToWindow({b.midX(), b.midY()});
    const std::uint64_t id = newTouchId();
    window_.injectTouch(plat::TouchPhase::Began, id, p);
    // The lift reuses the same id and point, so it ends the touch that began above.
    after(options_.tapDuration,
          [this, id, p] { window_.injectTouch(plat::TouchPhase::Ended, id, p); });
}
