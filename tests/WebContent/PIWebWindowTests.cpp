/*
 * Checks that PIWebWindow makes its web view only when it is first asked for, and that a link page
 * loads its address with page and web view both 608 by 132.
 */
#include "ProductInstaller/Gtk/WebContent/PIWebWindow.h"
#include "tests/WebContent/WebKitTestSupport.h"

namespace {

using LinkPage = WebKitTest;

TEST_F(LinkPage, MakesItsWebViewOnFirstUseAndShowsTheLinkAtItsFrame)
{
    PIWebWindow empty(608, 132);
    EXPECT_EQ(empty.get_first_child(), nullptr) << "the web view is made on first use";
    PIWebKitView& made = empty.webView();
    // A second call must return the same web view, not make another.
    EXPECT_EQ(&empty.webView(), &made);

    PIWebWindow* page = PIWebWindow::makeLinkPage(*URL::fromString(servicesSimulator().baseURL() + "pages/privacy"));
    Gtk::Window& window = showInWindow(*page);
    EXPECT_TRUE(runUntilWebKit([&] { return pageValue(page->webView(), "document.title") == "Demo privacy"; }));
    EXPECT_EQ(page->get_width(), 608);
    EXPECT_EQ(page->get_height(), 132);
    EXPECT_EQ(gtk_widget_get_width(page->webView().widget()), 608);
    EXPECT_EQ(gtk_widget_get_height(page->webView().widget()), 132);
    EXPECT_EQ(window.get_child(), page);
}

} // namespace
