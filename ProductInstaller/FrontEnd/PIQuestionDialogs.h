#pragma once

#include "ProductInstaller/FrontEnd/PIDialogBox.h"
#include "ProductInstaller/FrontEnd/PIQuestions.h"

#include <algorithm>
#include <memory>
#include <vector>

// The installer's questions as its dialogs: the localized title, message, detail line and
// buttons each question is shown with, in the window and on the terminal alike. A button's
// callback replies with its answer.

template <typename Answer> struct PIQuestionDialog {
    std::shared_ptr<PIDialogBox> dialog;
    std::vector<Answer> answers; // the answer of each button, first to last

    // The button that gives the answer; -1 when none does.
    int indexOf(Answer answer) const
    {
        auto found = std::find(answers.begin(), answers.end(), answer);
        return found == answers.end() ? -1 : static_cast<int>(found - answers.begin());
    }
};

// "You've installed Demo. …": Reinstall, Launch (when the copy is known), Close.
PIQuestionDialog<InstalledCopyAnswer> questionDialog(const InstalledCopyQuestion& question,
                                                     PIReply<InstalledCopyAnswer> reply);
// "An error occurred during installation." with the cause under the message: Try Again,
// Direct Download, Close.
PIQuestionDialog<FailureAnswer> questionDialog(const InstallationFailedQuestion& question,
                                               PIReply<FailureAnswer> reply);
// "Installation still in progress": Continue (which is what Escape answers), Quit.
PIQuestionDialog<QuitAnswer> questionDialog(const QuitQuestion& question, PIReply<QuitAnswer> reply);
// "Your installer is running now. …": OK.
PIQuestionDialog<RunningInstallerAnswer> questionDialog(const RunningInstallerQuestion& question,
                                                        PIReply<RunningInstallerAnswer> reply);
