/*
 * Shows an installation as lines of text and answers its questions from preset answers or typed
 * lines. Each question passes through present, whose automatic rule names a button or returns -1
 * to have the question prompted for. Clicks and folder results are posted to the main queue, so a
 * reply does not run inside the call that asked. Those callbacks and the line handlers capture
 * generation_ and a weak alive_, and drop out when the sheets were ended or the front end is gone.
 */
#include "ProductInstaller/Terminal/TerminalFrontEnd.h"

#include "ProductInstaller/FrontEnd/PIQuestionDialogs.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/Pause.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int barWidth = 30;
// The speed is an average over about this much of the latest transfer, so it follows changes
// without jumping at each report.
constexpr auto speedWindow = 3s;

// Units are decimal: 1500000 gives "1.5 MB/s", 1500 gives "1.5 kB/s" and 999 gives "999 B/s".
std::string rateText(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    } else if (bytesPerSecond >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    }
    return text;
}

std::string timeLeftText(double seconds)
{
    // Rounding up keeps the last fraction of a second at 0:01 instead of 0:00. 75.2 seconds become
    // 76 and read "1:16 left"; 3725 read "1:02:05 left".
    const long whole = static_cast<long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld left", whole / 60, whole % 60);
    }
    return text;
}

} // namespace

TerminalFrontEnd::TerminalFrontEnd(Answers answers, TerminalConsole& console, std::function<void()> stopLoop)
    : answers_(std::move(answers)), console_(console), stopLoop_(std::move(stopLoop))
{
}

TerminalFrontEnd::~TerminalFrontEnd()
{
    // The console is only referenced here and may still hold a line handler that captures this
    // object.
    console_.cancelReading();
}

PIFrontEnd TerminalFrontEnd::frontEnd()
{
    return PIFrontEnd{this, this, this, this, this};
}

// --- Faces ---

void TerminalFrontEnd::showProgressPanel()
{
}

void TerminalFrontEnd::showProgressBox()
{
    setProgressBoxHidden(false);
}

void TerminalFrontEnd::showTryButton()
{
    setProgressBoxHidden(true);
}

// Hiding also ends an open progress line, so that what is written next starts on a line of its
// own. While hidden, values and texts are still stored but not shown.
void TerminalFrontEnd::setProgressBoxHidden(bool hidden)
{
    progressShown_ = !hidden;
    if (hidden) {
        console_.endProgressLine();
    }
}

void TerminalFrontEnd::setInstallButtonHidden(bool)
{
}

void TerminalFrontEnd::setTryButtonTitle(const std::string&)
{
}

void TerminalFrontEnd::setStageText(const std::string& text)
{
    if (text == stage_) {
        return;
    }
    stage_ = text;
    // -1 lets the new stage report its first step, even if its percentage is no higher than the
    // last one written.
    plainStep_ = -1;
    if (console_.drawsInPlace()) {
        drawProgress();
    } else {
        console_.writeLine(text);
    }
}

void TerminalFrontEnd::setProgressValue(double value)
{
    // A value that falls means the progress started over, so its steps are written again.
    if (value < value_) {
        plainStep_ = -1;
    }
    value_ = value;
    if (console_.drawsInPlace()) {
        drawProgress();
        return;
    }
    // Plain output gets one line per ten percent reached: 47.3 is step 4 and writes "40%". A jump
    // from 12 to 47 writes only that line and skips the steps between. A step reached while
    // progress is hidden is not recorded, so a later call can still write it.
    const int step = static_cast<int>(value / 10);
    if (progressShown_ && step > plainStep_) {
        plainStep_ = step;
        console_.writeLine(stage_ + " " + std::to_string(step * 10) + "%");
    }
}

void TerminalFrontEnd::setProgressText(const std::string& text)
{
    percentText_ = text;
    if (console_.drawsInPlace()) {
        drawProgress();
    }
}

void TerminalFrontEnd::setTransferredBytes(std::int64_t received, std::int64_t expected)
{
    const auto now = std::chrono::steady_clock::now();
    // Fewer bytes than before mean another transfer has begun; samples of the old one would give a
    // negative speed.
    if (received < received_) {
        samples_.clear();
    }
    received_ = received;
    expected_ = expected;
    samples_.push_back(Sample{now, received});
    // Two samples are kept however old they are, since a speed needs both ends of a span. With
    // samples at 0, 1, 2 and 3.5 seconds, the one at 0 goes and the one at 1 stays.
    while (samples_.size() > 2 && now - samples_.front().time > speedWindow) {
        samples_.pop_front();
    }
}

std::string TerminalFrontEnd::speedAndTimeLeft() const
{
    // No estimate is possible from a single sample or an unknown size, and none is needed once all
    // bytes are there.
    if (samples_.size() < 2 || expected_ <= 0 || received_ >= expected_) {
        return "";
    }
    const double seconds = std::chrono::duration<double>(samples_.back().time - samples_.front().time).count();
    const double bytes = static_cast<double>(samples_.back().bytes - samples_.front().bytes);
    if (seconds <= 0 || bytes <= 0) {
        return "";
    }
    // Both checks above keep this rate positive, so the division below is defined. 6000000 bytes
    // over 3 seconds give 2.0 MB/s; with 25000000 bytes to go that is 12.5 seconds, shown as "0:13
    // left".
    const double rate = bytes / seconds;
    return "  " + rateText(rate) + "  " + timeLeftText(static_cast<double>(expected_ - received_) / rate);
}

void TerminalFrontEnd::drawProgress()
{
    if (!progressShown_) {
        return;
    }
    // A value of 47 fills 14 of the 30 places and leaves 16 dashes. The clamp keeps both lengths
    // from going negative when the value lies outside 0 to 100.
    const int filled = std::clamp(static_cast<int>(value_ / 100 * barWidth), 0, barWidth);
    std::string line = stage_ + "  [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barWidth - filled), '-') + "]  " + percentText_;
    if (value_ < 90) {
        line += speedAndTimeLeft();
    }
    console_.drawProgressLine(line);
}

void TerminalFrontEnd::startSpotAnimation()
{
}

void TerminalFrontEnd::stopSpotAnimation()
{
}

void TerminalFrontEnd::miniaturize()
{
}

// --- Questions ---

void TerminalFrontEnd::ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    present(shown.dialog, [this, shown](std::chrono::milliseconds& delay) {
        if (answers_.installedCopy == InstalledCopyAnswer::Reinstall) {
            if (reinstallCount_ > 0) {
                // Back again: the installed copy still runs and has to quit first.
                if (reinstallCount_ == 1) {
                    console_.writeLine("It is still running; waiting for it to quit.");
                }
                delay = reinstallPause;
            }
            // The count lasts for the whole run. The first Reinstall is given at once, the next 59
            // after the pause, and the 61st time the question comes the answer is Close, so an
            // installed copy that never quits cannot hold the run forever.
            return reinstallCount_++ < reinstallLimit ? shown.indexOf(InstalledCopyAnswer::Reinstall)
                                                      : shown.indexOf(InstalledCopyAnswer::Close);
        }
        // The dialog may come without a Launch button; then a person is asked, or Close is taken.
        if (answers_.installedCopy == InstalledCopyAnswer::Launch && shown.indexOf(InstalledCopyAnswer::Launch) >= 0) {
            return shown.indexOf(InstalledCopyAnswer::Launch);
        }
        return canAsk() ? -1 : shown.indexOf(InstalledCopyAnswer::Close);
    });
}

void TerminalFrontEnd::ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    present(shown.dialog, [this, shown](std::chrono::milliseconds&) {
        if (answers_.installError == FailureAnswer::TryAgain) {
            // Counts 0, 1 and 2 try again; the fourth failure gets Close, which ends a run that
            // would otherwise repeat the same error without end.
            return tryAgainCount_++ < tryAgainLimit ? shown.indexOf(FailureAnswer::TryAgain)
                                                    : shown.indexOf(FailureAnswer::Close);
        }
        if (answers_.installError) {
            return shown.indexOf(*answers_.installError);
        }
        return canAsk() ? -1 : shown.indexOf(FailureAnswer::Close);
    });
}

void TerminalFrontEnd::ask(const QuitQuestion& question, PIReply<QuitAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    // With nobody to ask, the answer is Quit, also when the input ends while this question waits.
    present(shown.dialog,
            [this, shown](std::chrono::milliseconds&) { return canAsk() ? -1 : shown.indexOf(QuitAnswer::Quit); });
}

void TerminalFrontEnd::ask(const RunningInstallerQuestion& question, PIReply<RunningInstallerAnswer> reply)
{
    auto shown = questionDialog(question, std::move(reply));
    // The rule never returns -1, so this question is not prompted for, even on a terminal.
    present(shown.dialog, [shown](std::chrono::milliseconds&) { return shown.indexOf(RunningInstallerAnswer::OK); });
}

// The sheet counts as attached from here until its click runs, including any pause or wait in the
// queue. Automatic answers bypass the queue of typed questions. The rule runs once here and again
// in prompt if the input ends, so a rule that counts its calls must not count on the way to
// returning -1.
void TerminalFrontEnd::present(std::shared_ptr<PIDialogBox> dialog, AutomaticAnswer automatic)
{
    const unsigned generation = generation_;
    ++sheetsAttached_;
    std::chrono::milliseconds delay{0};
    const int index = automatic(delay);
    if (index >= 0) {
        writeTexts(*dialog);
        answer(dialog, index, generation, delay);
        return;
    }
    enqueueQuestion([this, dialog, automatic, generation] {
        writeTexts(*dialog);
        prompt(dialog, automatic, generation);
    });
}

bool TerminalFrontEnd::canAsk() const
{
    return console_.canAsk() && !inputEnded_;
}

void TerminalFrontEnd::writeTexts(const PIDialogBox& dialog)
{
    console_.writeLine(dialog.title());
    for (const std::string* text : {&dialog.message(), &dialog.detail()}) {
        // A dialog may leave a text empty or fill it with blanks; neither gets a line.
        if (text->find_first_not_of(' ') != std::string::npos) {
            console_.writeLine(*text);
        }
    }
}

void TerminalFrontEnd::enqueueQuestion(std::function<void()> question)
{
    if (asking_) {
        waitingQuestions_.push_back(std::move(question));
        return;
    }
    // Set before the question runs: a buffered line can answer it, and call questionAnswered,
    // before the call returns.
    asking_ = true;
    question();
}

void TerminalFrontEnd::questionAnswered()
{
    asking_ = false;
    if (!waitingQuestions_.empty()) {
        auto next = std::move(waitingQuestions_.front());
        waitingQuestions_.pop_front();
        // Marked busy again before the next question starts, for it too may be answered within the
        // call.
        asking_ = true;
        next();
    }
}

void TerminalFrontEnd::prompt(std::shared_ptr<PIDialogBox> dialog, AutomaticAnswer automatic, unsigned generation)
{
    std::string choices;
    for (int index = 0; index < dialog->actionCount(); ++index) {
        choices += "  " + std::to_string(index + 1) + ") " + dialog->action(index).title;
    }
    console_.writeLine(choices);
    console_.write("Choose 1-" + std::to_string(dialog->actionCount()) + ": ");
    std::weak_ptr<bool> alive = alive_;
    console_.readLine([this, alive, dialog, automatic, generation](std::optional<std::string> line) {
        if (alive.expired() || generation != generation_) {
            return;
        }
        if (!line) {
            // The input has ended: nobody is there to answer after all.
            inputEnded_ = true;
            console_.writeLine("");
            std::chrono::milliseconds delay{0};
            // inputEnded_ is set by now, so canAsk is false and a rule that returned -1 before
            // names its default button this time.
            answer(dialog, automatic(delay), generation, delay);
            questionAnswered();
            return;
        }
        char* end = nullptr;
        const long choice = std::strtol(line->c_str(), &end, 10);
        // The whole line has to be a number in range: "2" clicks index 1, while an empty line,
        // "2x" or "0" brings the prompt again.
        if (end != line->c_str() && *end == '\0' && choice >= 1 && choice <= dialog->actionCount()) {
            answer(dialog, static_cast<int>(choice - 1), generation, std::chrono::milliseconds(0));
            questionAnswered();
            return;
        }
        // Asking again keeps asking_ set, so waiting questions stay behind this one.
        prompt(dialog, automatic, generation);
    });
}

void TerminalFrontEnd::answer(const std::shared_ptr<PIDialogBox>& dialog, int index, unsigned generation,
                              std::chrono::milliseconds delay)
{
    std::weak_ptr<bool> alive = alive_;
    auto click = [this, alive, dialog, index, generation] {
        if (alive.expired() || generation != generation_) {
            return;
        }
        // The count falls before the click, so that code run by the reply no longer sees this
        // sheet as attached.
        --sheetsAttached_;
        if (index >= 0 && index < dialog->actionCount()) {
            console_.writeLine("-> " + dialog->action(index).title);
        }
        dialog->click(index);
    };
    const auto wait = Pause::scaled(delay);
    if (wait.count() > 0) {
        MainQueue::asyncAfter(static_cast<double>(wait.count()) / 1000.0, std::move(click));
    } else {
        // Even without a pause the click is queued, which lets the caller of ask finish before its
        // reply runs.
        MainQueue::async(std::move(click));
    }
}

bool TerminalFrontEnd::hasAttachedSheets() const
{
    return sheetsAttached_ > 0;
}

// Raising the generation voids the clicks and folder results still queued. They return before
// lowering sheetsAttached_, so the count set to 0 here does not go negative. The replies of the
// ended questions are not called from here.
void TerminalFrontEnd::endAllSheets()
{
    ++generation_;
    sheetsAttached_ = 0;
    asking_ = false;
    waitingQuestions_.clear();
    console_.cancelReading();
}

// --- Folder chooser ---

void TerminalFrontEnd::chooseFolder(const std::string& message, Handler handler)
{
    const unsigned generation = generation_;
    ++sheetsAttached_;
    if (answers_.installFolder && !folderAnswered_) {
        // Given once: a folder that does not serve either is not offered again.
        folderAnswered_ = true;
        console_.writeLine(message);
        finishFolder(answers_.installFolder, handler, generation);
    } else if (console_.canAsk() && !inputEnded_) {
        enqueueQuestion([this, message, handler = std::move(handler), generation] {
            console_.writeLine(message);
            askForFolder(handler, generation);
        });
    } else {
        console_.writeLine(message);
        finishFolder(std::nullopt, handler, generation);
    }
}

void TerminalFrontEnd::askForFolder(Handler handler, unsigned generation)
{
    console_.write("Folder to install into (an empty line cancels): ");
    std::weak_ptr<bool> alive = alive_;
    console_.readLine([this, alive, handler, generation](std::optional<std::string> line) {
        if (alive.expired() || generation != generation_) {
            return;
        }
        if (!line) {
            inputEnded_ = true;
            console_.writeLine("");
        }
        // An empty line and the end of the input both leave no folder, which the handler receives
        // as a cancel.
        std::optional<fs::path> folder;
        if (line && !line->empty()) {
            std::error_code error;
            // A relative path is taken from the working directory: "apps" typed in /home/u becomes
            // /home/u/apps. No shell reads the line, so "~" stays as typed.
            folder = fs::absolute(*line, error);
        }
        finishFolder(folder, handler, generation);
        questionAnswered();
    });
}

void TerminalFrontEnd::finishFolder(const std::optional<fs::path>& folder, const Handler& handler, unsigned generation)
{
    std::weak_ptr<bool> alive = alive_;
    MainQueue::async([this, alive, folder, handler, generation] {
        if (alive.expired() || generation != generation_) {
            return;
        }
        --sheetsAttached_;
        if (folder) {
            // The chooser lets the user make the folder.
            std::error_code error;
            fs::create_directories(*folder, error);
            console_.writeLine("-> " + folder->string());
        } else {
            console_.writeLine("-> no folder");
        }
        // The outcome of creating the folder is not passed on; the handler gets the path either
        // way.
        handler(folder);
    });
}

// --- Clipboard and application ---

std::string TerminalFrontEnd::text()
{
    return "";
}

void TerminalFrontEnd::activate()
{
}

void TerminalFrontEnd::stop()
{
    // Without this the shell's prompt would follow the progress bar on the same line.
    console_.endProgressLine();
    if (stopLoop_) {
        stopLoop_();
    }
}

void TerminalFrontEnd::showAboutPanel(const std::string& versionText)
{
    console_.writeLine("Version " + versionText);
}

void TerminalFrontEnd::say(const std::string& line)
{
    console_.writeLine(line);
}
