/*
 * Checks the link sheet's window with a page loaded from the simulator: where its web view and an
 * added button lie, and that closing only hides it. Positions are given to the window from the
 * bottom left, while GTK measures from the top left, so the expected tops are worked out from the
 * sheet's height. The window is presented and the page loaded before anything is measured, as
 * widgets have no place until GTK has laid them out.
 */
#include "ProductInstaller/Controls/WebView/PIWebWindow.h"
#include "tests/WebView/WebKitTestSupport.h"

#include <gtkmm/drawingarea.h>

namespace {

graphene_rect_t boundsIn(GtkWidget* widget, Gtk::Widget& target)
{
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, target.gobj(), &bounds));
    return bounds;
}

void expectFrame(const graphene_rect_t& bounds, float x, float y, float width, float height)
{
    EXPECT_FLOAT_EQ(bounds.origin.x, x);
    EXPECT_FLOAT_EQ(bounds.origin.y, y);
    EXPECT_FLOAT_EQ(bounds.size.width, width);
    EXPECT_FLOAT_EQ(bounds.size.height, height);
}

using LinkSheetWindow = WebKitTest;

TEST_F(LinkSheetWindow, ShowsALinkedPageWithItsControlsPlacedFromTheBottomLeft)
{
    PIWebWindow sheet(640, 178);
    EXPECT_FALSE(sheet.get_decorated());
    EXPECT_EQ(sheet.contentView().get_first_child(), nullptr) << "the web view is made on first use";
    PIWebKitView& webView = sheet.webView();
    EXPECT_EQ(&sheet.webView(), &webView);

    Gtk::DrawingArea ok;
    sheet.addSubview(ok, 540, 16, 80, 24);
    sheet.present();
    bool loaded = false;
    webView.setNavigationFinishedHandler([&] { loaded = true; });
    webView.loadURL(servicesSimulator().baseURL() + "pages/privacy");
    ASSERT_TRUE(runMainLoopUntil([&] { return loaded; }));
    EXPECT_EQ(pageValue(webView, "document.title"), "Demo privacy");

    // 47 points above the bottom edge and 132 high: in a 178-point sheet its top lies one
    // point above the content area, which clips it.
    expectFrame(boundsIn(webView.widget(), sheet.contentView()), 16, 178 - 47 - 132, 608, 132);
    // 16 above the bottom edge and 24 high puts the button's top at 178 - 16 - 24 = 138.
    expectFrame(boundsIn(GTK_WIDGET(ok.gobj()), sheet.contentView()), 540, 178 - 16 - 24, 80, 24);
    EXPECT_EQ(sheet.contentView().get_width(), 640);
    EXPECT_EQ(sheet.contentView().get_height(), 178);
    EXPECT_EQ(sheet.contentView().get_overflow(), Gtk::Overflow::HIDDEN);
    EXPECT_TRUE(sheet.contentView().has_css_class("pi-web-window-content"));

    sheet.close();
    settleMainLoop(0.1);
    EXPECT_FALSE(sheet.get_visible()) << "closing hides the window and keeps it";
    sheet.present();
    settleMainLoop(0.1);
    EXPECT_TRUE(sheet.get_visible());
    // Still the view from before the close, so showing the sheet again did not make a new one.
    EXPECT_EQ(&sheet.webView(), &webView);
}

} // namespace
