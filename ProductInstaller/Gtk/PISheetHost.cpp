/*
 * Keeps sheets in a queue and puts the first one that has a panel over the window's content.
 * beginSheet appends to sheets_ and showFront shows the front panel if it is not up yet; endSheet
 * takes a sheet out, runs its completion and calls showFront again, which shows the next panel or
 * gives the content its input back. Outer sheets sit in the same queue without a panel, so they
 * count as attached but neither hold up a panel nor make the content modal. Overlays are owned by
 * overlays_, not by their sheets, because they go on fading after the sheet has gone.
 */
#include "ProductInstaller/Gtk/PISheetHost.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <algorithm>

PISheetHost::PISheetHost(Gtk::Overlay& layer, Gtk::Widget& content, Gtk::Widget& topmost)
    : layer_(layer), content_(content), topmost_(topmost)
{
}

// Completions and outer end callbacks are not run here. A waiting panel has no parent in the layer
// yet, but it does hold the reference from beginSheet, which is given back for shown and waiting
// panels alike.
PISheetHost::~PISheetHost()
{
    for (Sheet& sheet : sheets_) {
        if (sheet.panel != nullptr) {
            if (sheet.panel->get_parent() == &layer_)
                sheet.panel->unparent();
            g_object_unref(sheet.panel->gobj());
        }
    }
    for (auto& overlay : overlays_) {
        overlay->fade.stop();
        if (overlay->widget->get_parent() == &layer_)
            overlay->widget->unparent();
    }
    if (focusBefore_ != nullptr)
        g_object_unref(focusBefore_);
}

void PISheetHost::beginSheet(Gtk::Widget& panel, Backdrop backdrop, CompletionHandler completion,
                             Gtk::Widget* firstFocus)
{
    g_object_ref(panel.gobj()); // attached until it ends, whoever else lets it go
    Sheet sheet;
    sheet.panel = &panel;
    sheet.firstFocus = firstFocus;
    sheet.backdrop = backdrop;
    sheet.completion = std::move(completion);
    sheets_.push_back(std::move(sheet));
    showFront();
}

int PISheetHost::beginOuterSheet(std::function<void()> end)
{
    Sheet sheet;
    // Tokens start at 1 and panel sheets keep 0, so a token given out here matches no panel.
    sheet.outerToken = nextOuterToken_++;
    sheet.endOuter = std::move(end);
    sheet.shown = true; // shown by itself, in its own window
    int token = sheet.outerToken;
    sheets_.push_back(std::move(sheet));
    return token;
}

void PISheetHost::endOuterSheet(int token)
{
    auto found =
        std::find_if(sheets_.begin(), sheets_.end(), [token](const Sheet& s) { return s.outerToken == token; });
    if (found != sheets_.end())
        sheets_.erase(found);
    showFront();
}

void PISheetHost::showFront()
{
    auto front = std::find_if(sheets_.begin(), sheets_.end(), [](const Sheet& s) { return s.panel != nullptr; });
    if (front == sheets_.end()) {
        setContentModal(false);
        return;
    }
    if (front->shown)
        return;
    for (auto it = sheets_.begin(); it != front; ++it) {
        if (it->panel != nullptr && it->shown)
            return; // one panel at a time
    }
    // Comes before the panel takes the focus, since this call remembers the control that has it
    // now.
    setContentModal(true);
    Sheet& sheet = *front;
    sheet.shown = true;
    sheet.overlay = &addOverlay(sheet.backdrop);
    sheet.panel->set_halign(Gtk::Align::CENTER);
    sheet.panel->set_valign(Gtk::Align::CENTER);
    insertBelowTopmost(*sheet.panel);
    if (sheet.firstFocus == nullptr || !sheet.firstFocus->grab_focus())
        sheet.panel->child_focus(Gtk::DirectionType::TAB_FORWARD);
}

PISheetHost::Overlay& PISheetHost::addOverlay(Backdrop backdrop)
{
    auto overlay = std::make_unique<Overlay>();
    auto* widget = Gtk::make_managed<Gtk::Box>();
    widget->set_hexpand(true);
    widget->set_vexpand(true);
    widget->set_can_target(true); // the window behind takes no clicks
    widget->set_can_focus(false); // and Tab passes it by
    overlay->widget = widget;
    insertBelowTopmost(*widget);
    if (backdrop == Backdrop::Dimmed) {
        widget->add_css_class("pi-dimming");
        widget->set_opacity(0);
        overlay->fade.start(*widget, fadeDuration, [widget](double fraction) { widget->set_opacity(fraction); });
    }
    // The list holds pointers, so the address kept in Sheet::overlay stays valid while other
    // overlays come and go.
    overlays_.push_back(std::move(overlay));
    return *overlays_.back();
}

void PISheetHost::insertBelowTopmost(Gtk::Widget& widget)
{
    if (topmost_.get_parent() == &layer_)
        widget.insert_before(layer_, topmost_);
    else
        layer_.add_overlay(widget);
}

void PISheetHost::endSheet(Gtk::Widget& panel, int returnCode)
{
    auto found = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.panel == &panel; });
    if (found == sheets_.end())
        return;
    // Moved out and erased before the completion runs, because the completion may begin or end
    // sheets and so change sheets_. If it begins one, a panel is already up when showFront runs
    // below, and the content has stayed modal in between, so focusBefore_ is kept.
    Sheet sheet = std::move(*found);
    sheets_.erase(found);
    takeDown(sheet);
    if (sheet.completion)
        sheet.completion(returnCode);
    showFront();
}

void PISheetHost::endAllSheets(int returnCode)
{
    // Each sheet is popped before its callback runs, so a callback that calls endOuterSheet with
    // its own token finds nothing to erase. A sheet begun by a completion is ended by a later
    // pass.
    while (!sheets_.empty()) {
        Sheet sheet = std::move(sheets_.front());
        sheets_.pop_front();
        if (sheet.panel == nullptr) {
            if (sheet.endOuter)
                sheet.endOuter();
            continue;
        }
        takeDown(sheet);
        if (sheet.completion)
            sheet.completion(returnCode);
    }
    setContentModal(false);
}

void PISheetHost::takeDown(Sheet& sheet)
{
    // A sheet still waiting has no overlay, so only its reference is let go.
    if (sheet.shown) {
        if (sheet.panel->get_parent() == &layer_)
            sheet.panel->unparent();
        fadeOut(sheet.overlay);
    }
    // Let go after this turn of the main loop: the panel may be what is being clicked.
    Glib::signal_idle().connect_once([panel = sheet.panel->gobj()] { g_object_unref(panel); });
    sheet.panel = nullptr;
}

void PISheetHost::fadeOut(Overlay* overlay)
{
    overlay->widget->set_can_target(false);
    if (!overlay->widget->has_css_class("pi-dimming")) {
        removeOverlay(overlay);
        return;
    }
    // Starts from the opacity reached so far, so a sheet ended during its fade-in does not jump:
    // from 0.4, a fraction of 0.5 gives 0.4 × 0.5 = 0.2.
    const double from = overlay->widget->get_opacity();
    Gtk::Widget* widget = overlay->widget;
    // The idle call may come after the host is destroyed; alive is then expired and the host is
    // not touched.
    std::weak_ptr<const int> alive = alive_;
    overlay->fade.start(
        *widget, fadeDuration, [widget, from](double fraction) { widget->set_opacity(from * (1.0 - fraction)); },
        [this, overlay, alive] {
            // Removed after this frame, not from inside the overlay's own frame callback.
            Glib::signal_idle().connect_once([this, overlay, alive] {
                if (!alive.expired())
                    removeOverlay(overlay);
            });
        });
}

void PISheetHost::removeOverlay(Overlay* overlay)
{
    auto found =
        std::find_if(overlays_.begin(), overlays_.end(), [overlay](const auto& o) { return o.get() == overlay; });
    if (found == overlays_.end())
        return;
    overlay->fade.stop();
    if (overlay->widget->get_parent() == &layer_)
        overlay->widget->unparent();
    overlays_.erase(found);
}

bool PISheetHost::hasAttachedSheets() const
{
    return !sheets_.empty();
}

Gtk::Widget* PISheetHost::shownSheet() const
{
    for (const Sheet& sheet : sheets_)
        if (sheet.panel != nullptr && sheet.shown)
            return sheet.panel;
    return nullptr;
}

void PISheetHost::setContentModal(bool modal)
{
    // The content's can_target flag doubles as the modal state, so a repeated call does nothing.
    // Without this, a second sheet would overwrite focusBefore_ and its reference would be lost.
    if (modal == !content_.get_can_target())
        return;
    auto* window = dynamic_cast<Gtk::Window*>(layer_.get_root());
    if (modal) {
        if (window != nullptr && window->get_focus() != nullptr) {
            focusBefore_ = window->get_focus()->gobj();
            g_object_ref(focusBefore_);
        }
        content_.set_can_target(false);
        content_.set_can_focus(false);
        topmost_.set_can_focus(false); // its buttons still take the pointer
        if (modalityChanged_)
            modalityChanged_(true);
        return;
    }
    content_.set_can_target(true);
    content_.set_can_focus(true);
    topmost_.set_can_focus(true);
    if (modalityChanged_)
        modalityChanged_(false);
    if (focusBefore_ != nullptr) {
        GtkWidget* before = focusBefore_;
        focusBefore_ = nullptr;
        // The control may have left the window while the sheet was up; the reference keeps it
        // alive, but it takes the focus only if it is still in this window.
        if (window != nullptr && gtk_widget_get_root(before) == GTK_ROOT(window->gobj()))
            gtk_widget_grab_focus(before);
        g_object_unref(before);
    }
}
