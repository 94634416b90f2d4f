/*
 * Gives a button the same white title for its normal and alternate states, so pressing it does not
 * change the text.
 */
#include "ProductInstaller/Gtk/PIButtonTitle.h"

#include "ProductInstaller/Gtk/Widgets/PIButton.h"

void setButtonTitle(PIButton& button, const std::string& title, double fontSize)
{
    PITextAttributes attributes;
    attributes.color = Gdk::RGBA(1.0, 1.0, 1.0, 1.0);
    attributes.fontSize = fontSize;
    button.setAttributedTitle({title, attributes});
    button.setAttributedAlternateTitle({title, attributes});
}
