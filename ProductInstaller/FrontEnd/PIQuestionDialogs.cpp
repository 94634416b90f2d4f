/*
 * Turns each installer question into a ready dialog together with the list of answers its buttons
 * stand for. Every questionDialog overload localizes its texts and passes them with the reply to a
 * Builder, which adds button and answer in one step, so that a position in answers is also the
 * button's index in the dialog. A click runs the button's callback, which hands its answer to the
 * reply. A question can have at most three answers, because PIDialogBox ignores a fourth action
 * while the list would still grow.
 */
#include "ProductInstaller/FrontEnd/PIQuestionDialogs.h"

#include "ProductInstaller/Configuration/StringExtensions.h"
#include "ProductInstaller/Localization/Localized.h"

namespace {

// Builds a question's dialog: its texts, then its buttons in order.
template <typename Answer> class Builder {
public:
    Builder(const std::string& title, const std::string& message, PIReply<Answer> reply) : reply_(std::move(reply))
    {
        question_.dialog = std::make_shared<PIDialogBox>();
        question_.dialog->setTitle(title);
        question_.dialog->setMessage(message);
    }

    Builder& detail(const std::string& text)
    {
        question_.dialog->setDetail(text);
        return *this;
    }

    // A button; `cancels` when Escape gives its answer.
    Builder& button(const std::string& title, Answer answer, bool cancels = false)
    {
        // Each callback keeps its own copy of the reply, so it still works once the Builder is
        // gone. The key is left empty because Escape clicks a cancelling button only when no key
        // is given.
        question_.dialog->addAction(
            title, "", [reply = reply_, answer] { reply(answer); }, cancels);
        // Has to follow the order of addAction, since indexOf turns a position in this list into a
        // button index. Without Launch the installed-copy list is {Reinstall, Close}: Close is
        // found at 1 and Launch gives -1.
        question_.answers.push_back(answer);
        return *this;
    }

    // Moves the dialog out, so it is the last call on a Builder.
    PIQuestionDialog<Answer> done() { return std::move(question_); }

private:
    PIReply<Answer> reply_;
    PIQuestionDialog<Answer> question_;
};

} // namespace

PIQuestionDialog<InstalledCopyAnswer> questionDialog(const InstalledCopyQuestion& question,
                                                     PIReply<InstalledCopyAnswer> reply)
{
    const std::string& name = question.productName;
    // The message names the product twice, hence two values for its two placeholders.
    Builder<InstalledCopyAnswer>
        builder(formatted(localized("You've installed %@. Please reinstall or launch directly this software."), {name}),
                formatted(localized(
                              "Please exit the %@ before reinstalling. If failed to launch, please go and find %@ in "
                              "Applications."),
                          {name, name}),
                std::move(reply));
    builder.button(localized("Reinstall"), InstalledCopyAnswer::Reinstall);
    if (question.canLaunch) {
        builder.button(localized("Launch"), InstalledCopyAnswer::Launch);
    }
    return builder.button(localized("Close"), InstalledCopyAnswer::Close).done();
}

PIQuestionDialog<FailureAnswer> questionDialog(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply)
{
    // The chain works on a temporary Builder that lives until the end of the statement; done()
    // returns by value, so nothing in the result refers back to it.
    return Builder<FailureAnswer>(localized("An error occurred during installation."),
                                  localized("Please make sure you have Internet connection and try again."),
                                  std::move(reply))
        .detail(question.cause.line())
        .button(localized("Try Again"), FailureAnswer::TryAgain)
        .button(localized("Direct Download"), FailureAnswer::DirectDownload)
        .button(localized("Close"), FailureAnswer::Close)
        .done();
}

PIQuestionDialog<QuitAnswer> questionDialog(const QuitQuestion&, PIReply<QuitAnswer> reply)
{
    // Continue keeps the installation going: it is what Escape answers, though it is the
    // first button.
    return Builder<QuitAnswer>(localized("Installation still in progress"),
                               localized("Are you sure you want to quit before the process is completed?"),
                               std::move(reply))
        .button(localized("Continue"), QuitAnswer::Continue, true)
        .button(localized("Quit"), QuitAnswer::Quit)
        .done();
}

PIQuestionDialog<RunningInstallerAnswer> questionDialog(const RunningInstallerQuestion&,
                                                        PIReply<RunningInstallerAnswer> reply)
{
    return Builder<RunningInstallerAnswer>(localized("Your installer is running now. Please click to start it."), " ",
                                           std::move(reply))
        .button(localized("OK"), RunningInstallerAnswer::OK)
        .done();
}
