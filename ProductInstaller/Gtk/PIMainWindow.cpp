/*
 * Builds the installer's window and changes what it shows. A welcome face and a progress face
 * share one vertical box, and showProgressPanel switches from the first to the second; the small
 * setters then change texts, bar and buttons in place. User input leaves through stored actions
 * that the owner can set after construction. A clicked agreement link goes through linkClicked and
 * openLinkSheet to a sheet run by sheets_, and while a sheet is attached the close button does
 * nothing. Layout sizes are written for the normal text scale and pass through scaled.
 */
#include "ProductInstaller/Gtk/PIMainWindow.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Gtk/PIAgreementText.h"
#include "ProductInstaller/Gtk/PIAgreementView.h"
#include "ProductInstaller/Gtk/PIButtonTitle.h"
#include "ProductInstaller/Gtk/PILightStyle.h"
#include "ProductInstaller/Gtk/PILinkSheet.h"
#include "ProductInstaller/Gtk/Widgets/PIAccessibility.h"
#include "ProductInstaller/Gtk/Widgets/PIResources.h"
#include "ProductInstaller/Gtk/Widgets/PITextScale.h"
#include "ProductInstaller/Localization/GtkLocalization.h"
#include "ProductInstaller/Localization/Localized.h"
#include "Support/Log.h"

#include <giomm/simpleactiongroup.h>
#include <gtk/gtk.h>
#include <gtkmm/windowcontrols.h>

#include <cmath>

namespace {

constexpr int buttonCornerRadius = 20;
constexpr double buttonFontSize = 16;

// The geometry of the two faces, from the top left.
constexpr int buttonWidth = 200, buttonHeight = 40;
constexpr int installY = 300;
constexpr int agreementX = 60, agreementY = 362, agreementWidth = 520;
constexpr int stripMargin = 40;
constexpr int stageY = 24, barY = 58, barHeight = 8;
constexpr int spotWidth = 30, spotHeight = 6;
constexpr int percentageWidth = 120;

Gtk::Picture* makePicture(const std::string& name, const std::string& alternativeText)
{
    auto* picture = Gtk::make_managed<Gtk::Picture>(PIResources::texture(name));
    // A picture that can't shrink asks for at least its image's own size, which would push the
    // fixed layout apart. With the ratio left free as well, the image fills exactly the size set
    // on it.
    picture->set_can_shrink(true);
    picture->set_keep_aspect_ratio(false);
    // A picture with a text is named by it; one without is a decoration, left out.
    if (!alternativeText.empty()) {
        picture->set_alternative_text(alternativeText);
        PIAccessibility::setLabel(*picture, alternativeText);
    } else {
        PIAccessibility::setHidden(*picture, true);
    }
    return picture;
}

} // namespace

PIMainWindow::Configuration PIMainWindow::bundleConfiguration(const Bundle& bundle)
{
    Configuration configuration;
    // Falls back in turn, so a bundle with neither name still gets a title.
    configuration.title = bundleDisplayName(bundle).value_or(bundleName(bundle).value_or("Installer"));
    configuration.privacyPolicyURL = privacyPolicyURL(bundle);
    configuration.userAgreementURL = userAgreementURL(bundle);
    return configuration;
}

PIMainWindow::PIMainWindow(const Configuration& configuration)
    : scale_(PITextScale::factor()), faces_(Gtk::Orientation::VERTICAL), titleBar_(Gtk::Orientation::HORIZONTAL),
      progressFace_(Gtk::Orientation::VERTICAL), promotionalArea_(Gtk::Orientation::VERTICAL),
      stageRow_(Gtk::Orientation::HORIZONTAL)
{
    PIResources::applyStyleSheet();
    PILightStyle::keep();
    set_title(configuration.title);
    set_icon_name(PIResources::applicationIconName());
    add_css_class("pi-main");
    set_resizable(false);
    set_default_size(scaled(width), scaled(height));
    // The content reaches under the title bar, which has no bar of its own: its buttons float
    // over the white content, and dragging the background moves the window.
    auto* noTitleBar = Gtk::make_managed<Gtk::Box>();
    // GTK supplies a title bar of its own when none is set; a hidden, empty box takes that place.
    noTitleBar->set_visible(false);
    set_titlebar(*noTitleBar);

    // The plain containers are groups to assistive technologies, not anonymous objects
    // named after their classes.
    for (Gtk::Widget* container :
         std::initializer_list<Gtk::Widget*>{&root_, &handle_, &welcomeFace_, &progressPanel_, &progressBox_})
        PIAccessibility::setRole(*container, GTK_ACCESSIBLE_ROLE_GROUP);
    buildWelcomeFace(configuration);
    buildProgressFace();
    faces_.append(welcomeFace_);
    faces_.append(progressFace_);
    faces_.add_css_class("pi-content");
    faces_.set_size_request(scaled(width), scaled(height));
    handle_.set_child(faces_);
    root_.set_child(handle_);
    buildTitleBar();
    root_.add_overlay(titleBar_);
    set_child(root_);
    // Created once the overlay, the content and the title bar are in place. openLinkSheet,
    // endSheet and the close handler use sheets_ without a null check, so it must exist before the
    // window takes input.
    sheets_ = std::make_unique<PISheetHost>(root_, handle_, titleBar_);
    // Under a sheet F10 leaves the menu closed: the keyboard belongs to the sheet.
    sheets_->setModalityHandler([this](bool modal) { menuButton_.set_primary(!modal); });

    localizeString();

    signal_close_request().connect(
        [this] {
            // Under a sheet the close button does nothing, as a window with a sheet has no
            // working close button on the original platform.
            if (!sheets_->hasAttachedSheets() && closeAction_)
                closeAction_();
            // Returning true stops GTK's default handling, which would destroy the window. The
            // `false` below connects this handler ahead of the default one, so it has the first
            // say and closing is left to closeAction_.
            return true;
        },
        false);
}

PIMainWindow::~PIMainWindow()
{
    sheets_.reset(); // before the widgets it shows its sheets over
    // The widgets leave the window while they are all still whole.
    unset_child();
}

void PIMainWindow::buildWelcomeFace(const Configuration& configuration)
{
    welcomeFace_.set_size_request(scaled(width), scaled(height));
    backImageView_ = makePicture("Background.png", "");
    backImageView_->set_size_request(scaled(width), scaled(height));
    // The picture covers the whole face, so it is taken out of hit testing: pointer events pass
    // through it, and dragging the background can still move the window.
    backImageView_->set_can_target(false);
    welcomeFace_.put(*backImageView_, 0, 0);

    setUpFaceButton(installButton_, installAction_);
    welcomeFace_.put(installButton_, scaled((width - buttonWidth) / 2), scaled(installY));

    if (configuration.privacyPolicyURL)
        privacyAddress_ = configuration.privacyPolicyURL->absoluteString();
    PIAgreementText agreement = PIAgreementText::make(configuration.privacyPolicyURL, configuration.userAgreementURL);
    messageTextView_ =
        Gtk::make_managed<PIAgreementView>(agreement, [this](const std::string& address) { linkClicked(address); });
    // The width is fixed and -1 leaves the height to the text, which takes as many lines as it
    // needs.
    messageTextView_->set_size_request(scaled(agreementWidth), -1);
    welcomeFace_.put(*messageTextView_, scaled(agreementX), scaled(agreementY));
}

// `action` must be a member that lives as long as the button: the lambda keeps a reference and
// reads it at the click, so an action set after construction is found. A temporary passed here
// would leave that reference dangling.
void PIMainWindow::setUpFaceButton(PIButton& button, const std::function<void()>& action)
{
    // Round ends (20-point corners on a 40-point button) and the white 16-point title.
    button.setCornerRadius(scaled(buttonCornerRadius));
    button.set_size_request(scaled(buttonWidth), scaled(buttonHeight));
    // Set in English and translated by localizeString later in the constructor. The try button
    // starts with this title too, until setTryButtonTitle replaces it.
    setButtonTitle(button, "Install", buttonFontSize);
    button.setTarget(alive_);
    button.setAction([&action](PIButton&) {
        if (action)
            action();
    });
}

void PIMainWindow::buildProgressFace()
{
    // Hidden until showProgressPanel: the faces are stacked in one box, so showing both would put
    // one under the other and make the content taller than the window.
    progressFace_.set_visible(false);
    promotionalArea_.set_size_request(scaled(width), scaled(promotionalHeight));
    promotionalArea_.set_overflow(Gtk::Overflow::HIDDEN);
    promotionalView_ = makePicture("Loading.png", localized("Loading"));
    promotionalView_->set_size_request(scaled(width), scaled(promotionalHeight));
    promotionalArea_.append(*promotionalView_);
    progressFace_.append(promotionalArea_);

    progressPanel_.set_size_request(scaled(width), scaled(panelHeight));
    progressPanel_.add_css_class("pi-progress-panel");

    progressBox_.set_size_request(scaled(width), scaled(panelHeight));
    downloadLabell_.add_css_class("pi-stage");
    downloadLabell_.set_text("Downloading");
    stageRow_.append(downloadLabell_);
    spotAnimationView_.set_size_request(scaled(spotWidth), scaled(spotHeight));
    spotAnimationView_.set_valign(Gtk::Align::END);
    spotAnimationView_.set_margin_bottom(scaled(4));
    spotAnimationView_.set_margin_start(scaled(6));
    stageRow_.append(spotAnimationView_);
    progressBox_.put(stageRow_, scaled(stripMargin), scaled(stageY));
    progressLabel_.add_css_class("pi-percentage");
    progressLabel_.set_xalign(1);
    progressLabel_.set_size_request(scaled(percentageWidth), -1);
    progressLabel_.set_text("0.0%");
    // The field starts at width - 40 - 120 and is 120 wide, so its right edge lies 40 from the
    // window's. The bar below starts at 40 and is width - 80 wide, so the two end in line; the
    // right-aligned text keeps that edge as its digits change.
    progressBox_.put(progressLabel_, scaled(width - stripMargin - percentageWidth), scaled(stageY));
    progressBar_.set_size_request(scaled(width - 2 * stripMargin), scaled(barHeight));
    progressBox_.put(progressBar_, scaled(stripMargin), scaled(barY));
    progressPanel_.put(progressBox_, 0, 0);

    setUpFaceButton(tryButton_, tryAction_);
    tryButton_.set_visible(false);
    // Centred over the same panel as the progress box. showProgressBox and showTryButton show one
    // of the two and hide the other.
    progressPanel_.put(tryButton_, scaled((width - buttonWidth) / 2), scaled((panelHeight - buttonHeight) / 2));
    progressFace_.append(progressPanel_);

    // Set-up: the box waits hidden; the bar runs from 0 to 100.
    progressBox_.set_visible(false);
    progressBar_.setMinValue(0);
    progressBar_.setMaxValue(100);
    PIAccessibility::setLabelledBy(progressBar_, downloadLabell_);
    PIAccessibility::setLabel(spotAnimationView_, localized("Please wait"));
}

void PIMainWindow::buildTitleBar()
{
    titleBar_.add_css_class("pi-titlebar");
    titleBar_.set_halign(Gtk::Align::END);
    titleBar_.set_valign(Gtk::Align::START);
    titleBar_.set_spacing(4);
    menuButton_.set_icon_name("open-menu-symbolic");
    menuButton_.set_has_frame(false);
    menuButton_.set_primary(true); // F10 opens it
    menuButton_.set_tooltip_text(localized("Main Menu"));
    PIAccessibility::setLabel(menuButton_, localized("Main Menu"));
    // Assistive technologies open the menu through the button's action.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("open", [this] { menuButton_.popup(); });
    menuButton_.insert_action_group("menubutton", actions);
    titleBar_.append(menuButton_);
    auto* controls = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END);
    // The part after the colon is for the end side, which these controls draw. There is no
    // maximize button because the window can't be resized.
    controls->set_decoration_layout(":minimize,close");
    titleBar_.append(*controls);
}

// Translates texts that are already set, so it must run after both faces are built. Texts given
// later through the setters don't pass through here and have to arrive localized.
void PIMainWindow::localizeString()
{
    localizeStrings(installButton_);
    localizeStrings(tryButton_);
    localizeStrings(progressLabel_);
    localizeStrings(downloadLabell_);
}

Gtk::Label& PIMainWindow::messageTextView()
{
    return messageTextView_->label();
}

std::vector<PITextLink*> PIMainWindow::agreementLinks() const
{
    return messageTextView_->links();
}

void PIMainWindow::linkClicked(const std::string& address)
{
    auto link = URL::fromString(address);
    if (!link)
        return; // never handed to the browser
    // The view reports just an address, so the sheet's name is found by comparing it with the
    // stored privacy address; a different address is taken for the user agreement.
    const std::string name = address == privacyAddress_ ? localized("Privacy Policy") : localized("EULA");
    openLinkSheet(*link, name);
}

void PIMainWindow::openLinkSheet(const URL& link, const std::string& name)
{
    // Without a page maker, or when the maker returns null, the sheet shows the address as text.
    Gtk::Widget* page = linkPageMaker_ ? linkPageMaker_(link) : nullptr;
    if (page == nullptr)
        page = makeLinkPagePlaceholder(link);
    auto* sheet = Gtk::make_managed<PILinkSheet>(*page, name, [this](PIButton& sender) { endSheet(sender); });
    // Off while the sheet is up, so an installation can't be started under it; the end handler
    // below turns it on again.
    installButton_.setEnabled(false);
    linkSheet_ = sheet;
    // The keyboard goes to OK, not into the page.
    sheets_->beginSheet(
        *sheet, PISheetHost::Backdrop::Clear,
        [this, sheet](int) {
            // If another link sheet has taken the pointer by then, the ending of this one must not
            // clear it.
            if (linkSheet_ == sheet)
                linkSheet_ = nullptr;
            installButton_.setEnabled(true);
        },
        &sheet->okButton());
}

// The sender is a button inside the sheet, but the host is given the sheet itself. The walk goes
// up the parents to the widget directly under root_, so it counts on sheets being direct children
// of root_; a button outside root_ runs out of parents and ends nothing.
void PIMainWindow::endSheet(PIButton& sender)
{
    for (Gtk::Widget* widget = &sender; widget != nullptr; widget = widget->get_parent()) {
        if (widget->get_parent() == &root_) {
            sheets_->endSheet(*widget, 0);
            return;
        }
    }
}

void PIMainWindow::setPromotionalView(Gtk::Widget& view, std::function<void()> startPlay)
{
    // Removing a managed picture drops the box's hold and destroys it, so the pointer is moved to
    // the new view at once; showProgressPanel uses it later.
    promotionalArea_.remove(*promotionalView_);
    promotionalView_ = &view;
    promotionalView_->set_size_request(scaled(width), scaled(promotionalHeight));
    promotionalArea_.append(view);
    startPlay_ = std::move(startPlay);
}

int PIMainWindow::scaled(int size) const
{
    // Rounds to the nearest whole unit, halves away from zero: at a scale of 1.25, 30 becomes 37.5
    // and then 38, while 40 becomes exactly 50.
    return static_cast<int>(std::lround(size * scale_));
}

void PIMainWindow::setBackgroundView(Gtk::Widget& view)
{
    welcomeFace_.remove(*backImageView_);
    backImageView_ = &view;
    PIAccessibility::setHidden(view, true); // a decoration, as the picture it stands in for
    view.set_size_request(scaled(width), scaled(height));
    welcomeFace_.put(view, 0, 0);
    // put adds the view as the last child, which is drawn on top; a null sibling makes it the
    // first child, drawn before the others.
    gtk_widget_insert_after(view.gobj(), GTK_WIDGET(welcomeFace_.gobj()), nullptr); // below the button and the text
}

void PIMainWindow::showProgressPanel()
{
    progressPanel_.set_opacity(1);
    promotionalView_->set_opacity(1);
    welcomeFace_.set_visible(false);
    progressFace_.set_visible(true);
    // Comes after the face is made visible, so the animation doesn't start behind the welcome
    // face.
    if (startPlay_)
        startPlay_();
    // The panel's frame as the original platform writes a rectangle (origin at the bottom left).
    SystemLog::writef("{{0, 0}, {%d, %d}}", scaled(width), scaled(panelHeight));
}

void PIMainWindow::showProgressBox()
{
    progressBox_.set_visible(true);
    tryButton_.set_visible(false);
}

void PIMainWindow::showTryButton()
{
    tryButton_.set_visible(true);
    progressBox_.set_visible(false);
}

// Leaves the try button as it is, unlike the two methods above, so the box and the button can both
// be hidden.
void PIMainWindow::setProgressBoxHidden(bool hidden)
{
    progressBox_.set_visible(!hidden);
}

void PIMainWindow::setInstallButtonHidden(bool hidden)
{
    installButton_.set_visible(!hidden);
}

void PIMainWindow::setTryButtonTitle(const std::string& title)
{
    // Goes through setButtonTitle so that a new title keeps the face buttons' font size.
    setButtonTitle(tryButton_, title, buttonFontSize);
}

void PIMainWindow::setStageText(const std::string& text)
{
    downloadLabell_.set_text(text);
}

// Takes a value on the bar's own scale of 0 to 100, not a fraction: half way is 50. The percentage
// label doesn't follow it, so setProgressText has to be called as well.
void PIMainWindow::setProgressValue(double value)
{
    progressBar_.setDoubleValue(value);
}

void PIMainWindow::setProgressText(const std::string& text)
{
    progressLabel_.set_text(text);
}

void PIMainWindow::startSpotAnimation()
{
    spotAnimationView_.start();
}

void PIMainWindow::stopSpotAnimation()
{
    spotAnimationView_.stop();
}

void PIMainWindow::miniaturize()
{
    minimize();
}
