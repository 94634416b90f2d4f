#pragma once

#include "ProductInstaller/Gtk/Widgets/PIAttributedString.h"

#include <gdkmm/rgba.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>

// A flat button with its own fill and border per state (normal, hover, press, disabled) in
// one of two styles: 0 the primary (blue fill), 1 the secondary (white fill, grey border).
//
// The action is sent on the press (not the release), and only when the button has an
// explicit target that is still alive: a button without a target sends nothing. Return,
// Enter and Space press a focused button from the keyboard, and assistive technologies press
// it through its "click" action. While it has the keyboard focus (and the window shows where
// the keyboard is), a ring is drawn around it.
class PIButton : public Glib::ExtraClassInit, public Gtk::Widget {
public:
    struct Colors {
        Gdk::RGBA normalFill, hoverFill, pressFill, disabledFill;
        Gdk::RGBA normalBorder, hoverBorder, pressBorder, disabledBorder;
    };
    using Action = std::function<void(PIButton& sender)>;

    explicit PIButton(long customStyle = 0);
    ~PIButton() override;

    // Sets the style and applies its default appearance.
    void setCustomStyle(long style);
    long customStyle() const { return customStyle_; }
    const Colors& colors() const { return colors_; }
    double borderWidth() const { return borderWidth_; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }

    // Enabled shows the normal colours and tracks the pointer; disabled shows the disabled
    // colours, tracks nothing and takes no press.
    void setEnabled(bool enabled);
    bool isEnabled() const { return is_sensitive(); }

    // The title and the alternate title shown while the button is pressed (when it has one).
    // A plain title keeps the attributes the title had.
    void setTitle(const std::string& title);
    std::string title() const { return title_.string; }
    void setAttributedTitle(const PIAttributedString& title);
    const PIAttributedString& attributedTitle() const { return title_; }
    void setAlternateTitle(const std::string& title);
    std::string alternateTitle() const { return alternateTitle_.string; }
    void setAttributedAlternateTitle(const PIAttributedString& title);
    const PIAttributedString& attributedAlternateTitle() const { return alternateTitle_; }
    void setToolTip(const std::string& toolTip);
    std::string toolTip() const;

    void setTarget(std::weak_ptr<const void> target) { target_ = std::move(target); }
    void setAction(Action action) { action_ = std::move(action); }

    // The pointer tracking that drives the hover colours.
    void addMouseTrackingArea();
    void removeMouseTrackingArea();
    bool hasMouseTrackingArea() const { return static_cast<bool>(trackingArea_); }
    bool isMouseEnter() const { return isMouseEnter_; }

    // What the button shows now.
    const Gdk::RGBA& currentFillColor() const { return fill_; }
    const Gdk::RGBA& currentBorderColor() const { return border_; }
    bool isPressed() const { return pressed_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void applyDefaultAppearance();
    void showColors(const Gdk::RGBA& fill, const Gdk::RGBA& border);
    void showStateColors();
    void mouseEntered();
    void mouseExited();
    void mouseDown();
    void mouseUp();
    void keyboardPress();
    void sendAction();
    void titleChanged();
    Glib::RefPtr<Pango::Layout> titleLayout(const PIAttributedString& title) const;

    long customStyle_ = 0;
    Colors colors_;
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    Gdk::RGBA fill_;
    Gdk::RGBA border_;
    PIAttributedString title_;
    PIAttributedString alternateTitle_;
    std::weak_ptr<const void> target_;
    Action action_;
    Glib::RefPtr<Gtk::EventControllerMotion> trackingArea_;
    Glib::RefPtr<Gtk::GestureClick> click_;
    bool isMouseEnter_ = false;
    bool pressed_ = false;
};
