#pragma once

#include "ProductInstaller/Gtk/Widgets/PIAnimation.h"

#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include <deque>
#include <functional>
#include <list>
#include <memory>

// The sheets of the main window. GTK has no sheets: a sheet here is a panel centred over the
// window's content, which takes no pointer or keyboard input while it is up. A dialog's
// panel comes with a black overlay at 0.25 that dims the window behind it, fading in and out
// over 0.3 s; each dialog has an overlay of its own, so one shown from another dialog's
// callback dims on its own while the first one's overlay fades away.
//
// While a sheet is up the keyboard stays in it: Tab goes round its controls only (neither the
// content nor the title bar's buttons take the focus), and when the last sheet ends the focus
// goes back to the control that had it before.
//
// One sheet is shown at a time: a sheet begun while another is up waits until that one has
// ended, as sheets queue on the platform this installer was first written for.
class PISheetHost {
public:
    enum class Backdrop { Dimmed, Clear };
    using CompletionHandler = std::function<void(int returnCode)>;

    // `layer` lies over `content`; `topmost` (the title bar's buttons) stays above every sheet.
    PISheetHost(Gtk::Overlay& layer, Gtk::Widget& content, Gtk::Widget& topmost);
    ~PISheetHost();
    PISheetHost(const PISheetHost&) = delete;
    PISheetHost& operator=(const PISheetHost&) = delete;

    // Shows the panel as a sheet (or queues it); the completion runs when it ends. The
    // keyboard goes to `firstFocus` (a control of the panel) when the sheet shows, else to the
    // panel's first control.
    void beginSheet(Gtk::Widget& panel, Backdrop backdrop, CompletionHandler completion = {},
                    Gtk::Widget* firstFocus = nullptr);
    // Ends the panel's sheet at once (its overlay fades out) and shows the next one.
    void endSheet(Gtk::Widget& panel, int returnCode);
    // Something shown in a window of its own that counts as a sheet of this window (the
    // folder chooser): `end` dismisses it when every sheet is ended.
    int beginOuterSheet(std::function<void()> end);
    void endOuterSheet(int token);
    // Ends every sheet, the shown one and those waiting, and the outer ones.
    void endAllSheets(int returnCode);

    bool hasAttachedSheets() const;
    // Told when the window becomes modal (a sheet is up) and when it is free again.
    void setModalityHandler(std::function<void(bool modal)> handler) { modalityChanged_ = std::move(handler); }
    // The panel shown now, or none.
    Gtk::Widget* shownSheet() const;
    // The overlays on the window now, those still fading out included.
    std::size_t overlayCount() const { return overlays_.size(); }

    static constexpr double fadeDuration = 0.3;

private:
    struct Overlay {
        Gtk::Widget* widget = nullptr;
        PIAnimation fade;
    };
    struct Sheet {
        Gtk::Widget* panel = nullptr; // holds a reference while attached
        Gtk::Widget* firstFocus = nullptr;
        Backdrop backdrop = Backdrop::Dimmed;
        CompletionHandler completion;
        Overlay* overlay = nullptr; // while shown: the dimming, or a clear one that only takes the input
        bool shown = false;
        int outerToken = 0;
        std::function<void()> endOuter;
    };

    void showFront();
    void takeDown(Sheet& sheet);
    Overlay& addOverlay(Backdrop backdrop);
    void fadeOut(Overlay* overlay);
    void removeOverlay(Overlay* overlay);
    void setContentModal(bool modal);
    void insertBelowTopmost(Gtk::Widget& widget);

    Gtk::Overlay& layer_;
    Gtk::Widget& content_;
    Gtk::Widget& topmost_;
    std::deque<Sheet> sheets_;
    std::list<std::unique_ptr<Overlay>> overlays_;
    GtkWidget* focusBefore_ = nullptr; // referenced while a sheet is up
    std::function<void(bool)> modalityChanged_;
    int nextOuterToken_ = 1;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};
