#include "ProductInstaller/Window/PIDialogBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DialogBox, ButtonsFillInOrderAndAFourthIsIgnored)
{
    std::vector<std::string> clicked;
    PIDialogBox dialog;
    for (const char* title : {"Reinstall", "Launch", "Close", "Extra"})
        dialog.addAction(title, "", [&clicked, title] { clicked.push_back(title); });

    ASSERT_EQ(dialog.actionCount(), 3);
    EXPECT_EQ(dialog.action(0).title, "Reinstall");
    EXPECT_EQ(dialog.action(2).title, "Close");

    dialog.click(2);
    dialog.click(3); // no fourth button
    dialog.click(0);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Close", "Reinstall"}));
}

TEST(DialogBox, AButtonWithoutCallbackOnlyCloses)
{
    PIDialogBox dialog;
    dialog.addAction("OK", "", nullptr);
    EXPECT_EQ(dialog.actionCount(), 1);
    dialog.click(0); // nothing to run, nothing breaks
}

TEST(DialogBox, PaddedTitles)
{
    EXPECT_EQ(PIDialogBox::paddedTitle("OK"), " OK    ");
    EXPECT_EQ(PIDialogBox::paddedTitle(""), "");
    EXPECT_EQ(PIDialogBox::paddedTitle("重新安装"), " 重新安装    ");
}

TEST(DialogBox, ButtonsAreFoundByTheirIdentifierWhateverTheirTitle)
{
    PIDialogBox dialog;
    dialog.setIdentifier("installed_copy");
    dialog.addAction("重新安装", "", nullptr, "reinstall");
    dialog.addAction("关闭", "", nullptr, "close");
    dialog.addAction("Extra", "", nullptr, "extra"); // third slot
    dialog.addAction("Ignored", "", nullptr, "ignored");
    EXPECT_EQ(dialog.identifier(), "installed_copy");
    EXPECT_EQ(dialog.indexOfAction("reinstall"), 0);
    EXPECT_EQ(dialog.indexOfAction("close"), 1);
    EXPECT_EQ(dialog.indexOfAction("ignored"), -1) << "a fourth action is not assigned";
    EXPECT_EQ(dialog.indexOfAction("launch"), -1);
}
