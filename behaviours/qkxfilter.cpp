// SPDX-License-Identifier: MIT
#include "behaviours/qkxfilter.h"
#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxkeyboard.h"
#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxwidgetdirectory.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Set only through setCurrent; the destructor clears it when it still points at the filter being
// destroyed.
QKxFilter* g_currentFilter = nullptr;

// Names a form designer gives objects and properties in Qt Designer.
const auto& kActionFullScreen = kxname::kx_global_action_full_screen;
const auto& kButtonFullScreen = kxname::kx_global_button_full_screen;
const auto& kDialogOk = kxname::kx_global_dialog_pushbutton_ok;
const auto& kDialogCancel = kxname::kx_global_dialog_pushbutton_cancel;
const auto& kDialogKeyboard = kxname::kx_global_dialog_pushbutton_keyboard;

const auto& kPropShowDock = kxname::kx_prop_string_clicked_to_show_dockwidget;
const auto& kPropOpenOnClick = kxname::kx_prop_string_clicked_to_open_ui_file;
const auto& kPropOpenOnDoubleClick = kxname::kx_prop_string_double_clicked_to_open_ui_file;
const auto& kPropStayOnTop = kxname::kx_prop_bool_stay_on_top;
const auto& kPropOpenedBy = kxname::kx_prop_string_opened_by_object;
const auto& kPropHideTitle = kxname::kx_prop_bool_hide_title_widget;
const auto& kPropComboValues = kxname::kx_prop_stringlist_combobox_values;
const auto& kPropFullScreen = kxname::kx_prop_bool_full_screen;
const auto& kPropStartHidden = kxname::kx_prop_bool_start_to_hide_widget;
const auto& kPropNoDockFeature = kxname::kx_prop_bool_no_dock_feature;
const auto& kPropCloseToDelete = kxname::kx_prop_bool_close_to_delete;
const auto& kOpenImagesButton = kxname::kx_global_button_open_images;
const auto& kOpenImagesAction = kxname::kx_global_action_open_images;
const auto& kZoomWidget = kxname::kx_global_widget_zoom_image;
// Built once as a QString for the name lookups in AddThumbnail; the other names stay the C strings
// that property() and hasName take.
const QString kThumbnailList = QLatin1String(kxname::kx_global_listwidget_thumbnail);
const auto& kPropDirPath = kxname::kx_prop_string_dir_path;
const auto& kPropSelectedFiles = kxname::kx_prop_stringlist_slected_files;
const auto& kPropZoomImage = kxname::kx_prop_qimage_for_zoom;
const auto& kPropZoomFile = kxname::kx_prop_string_for_zoom;
const auto& kPropZoomScale = kxname::kx_prop_float_scale_for_zoom;
// The largest zoomed image painted: a side a painter can address and a pixel count
// (64 MiB at 32 bits) a station can scale on every paint. Larger scales are clamped.
constexpr double kZoomMaxSide = 16384.0;
// 4096 × 4096 pixels; at four bytes each that is the 64 MiB named above.
constexpr double kZoomMaxPixels = 16777216.0;

// A bool property counts only when it is set and converts to true.
bool boolProperty(const QObject* object, const char* name)
{
    // An unset property gives an invalid QVariant and so false; a set one follows
    // QVariant::toBool, so the string "true" counts and "0" does not.
    const QVariant value = object->property(name);
    return value.isValid() && value.toBool();
}

// Unset gives the empty string, which means "not configured".
QString stringProperty(const QObject* object, const char* name)
{
    return object->property(name).toString();
}

bool hasName(const QObject* object, const char* name)
{
    // An exact, case-sensitive match against the whole object name.
    return object->objectName() == QLatin1String(name);
}

} // namespace

QKxFilter::QKxFilter(QObject* parent)
    : QObject(parent)
{
    // QWidget* is registered so a queued connection can carry it: an sgUpdateWidget emitted from
    // another thread reaches OnUpdateWidget in this object's thread through Qt's automatic
    // connection.
    qRegisterMetaType<QWidget*>("QWidget*");
    connect(this, &QKxFilter::sgUpdateWidget, this, &QKxFilter::OnUpdateWidget);
}

QKxFilter::~QKxFilter()
{
    if (g_currentFilter == this)
        g_currentFilter = nullptr;
}

void QKxFilter::setDirectory(QKxWidgetDirectory* directory)
{
    m_directory = directory;
    // The bindings are rebuilt for each new directory, so slider and edit lookups always use the
    // directory set last.
    m_bindings = QKxValueBindings(directory);
}

QKxFilter* QKxFilter::current()
{
    return g_currentFilter;
}

void QKxFilter::setCurrent(QKxFilter* filter)
{
    g_currentFilter = filter;
}

void QKxFilter::OnUpdateWidget(QWidget* pWgt)
{
    // update() only schedules a repaint; the widget paints later in its own Paint event.
    if (pWgt)
        pWgt->update();
}

// Sees every event of every filtered object: decide on the event type alone, and
// touch nothing else for the types no hook handles.
bool QKxFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // False lets the widget go on to handle its own Paint event after the zoom hook has drawn.
        return watched->isWidgetType() ? OnPaint(static_cast<QWidget*>(watched), event) : false;
    case QEvent::PolishRequest: {
        // The main widget gets its window-level settings first and then the per-widget polish that
        // every other widget gets.
        if (m_directory && watched == static_cast<QObject*>(m_directory->MainWidget()))
            OnMainWidgetPolish(watched);
        return watched->isWidgetType() ? OnPolish(static_cast<QWidget*>(watched), event) : false;
    }
    case QEvent::MouseButtonDblClick:
        return OnMouseDoubleClick(watched, event);
    case QEvent::MouseButtonPress:
        return OnMousePress(watched, event);
    case QEvent::MouseButtonRelease:
        return OnMouseRelease(watched, event);
    case QEvent::MouseMove:
        return OnMouseMove(watched, event);
    case QEvent::NonClientAreaMouseMove:
        return OnNonClientMouseMove(watched, event);
    case QEvent::NonClientAreaMouseButtonPress:
        return OnNonClientMousePress(watched, event);
    case QEvent::KeyPress:
        return OnKeyPress(watched, event);
    case QEvent::KeyRelease:
        return OnKeyRelease(watched, event);
    case QEvent::Resize:
        return watched->isWidgetType() ? OnResize(static_cast<QWidget*>(watched), event) : false;
    case QEvent::Close:
        // A filtered widget's close event never reaches its own closeEvent: the hook
        // decides, and true from it keeps the widget open.
        if (!watched->isWidgetType())
            return false;
        if (OnClose(static_cast<QWidget*>(watched), event))
            event->ignore();
        return true;
    case QEvent::DeferredDelete:
        return OnDeferredDelete(watched, event);
    case QEvent::Show:
        if (watched->isWidgetType())
            OnShow(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::Hide:
        if (watched->isWidgetType())
            OnHide(static_cast<QWidget*>(watched), event);
        return false;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        // Only widget children notify the directory; a removed child may already be partly
        // destroyed, so a removal passes null instead of the child.
        if (m_directory && static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            m_directory->WidgetTreeChanged(event->type() == QEvent::ChildAdded ? static_cast<QWidget*>(child) : nullptr);
        }
        // A removal stops here, while an addition falls through and also reaches the level gate.
        if (event->type() == QEvent::ChildRemoved)
            return false;
        Q_FALLTHROUGH();
    case QEvent::DynamicPropertyChange:
    case QEvent::ActionAdded:
        // The gate only sees these events when one is set and never consumes them.
        if (QKxLevelGate* gate = m_levelGate.data())
            gate->OnFilteredEvent(watched, event);
        return false;
    default:
        return false;
    }
}

QWidget* QKxFilter::OutermostWidget(QObject* object)
{
    QWidget* outermost = nullptr;
    // The loop keeps the last widget met on the way up, so a button inside a dialog gives the
    // dialog, and an object with no widget on its parent chain gives null.
    for (QObject* it = object; it; it = it->parent()) {
        if (it->isWidgetType())
            outermost = static_cast<QWidget*>(it);
    }
    return outermost;
}

// Switches the window holding the sender between full screen and normal, and swaps
// the sender's caption with its alternate one, so that it names the next step.
void QKxFilter::ToggleFullScreen(QObject* sender)
{
    QWidget* window = OutermostWidget(sender);
    if (!window)
        return;
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();
    SwapCaption(sender);
}

bool QKxFilter::SwapCaption(QObject* object)
{
    if (!object)
        return false;
    // The alternate caption lives in a property: with "Full screen" shown and "Window" stored, a
    // call shows "Window" and stores "Full screen", so calls alternate.
    const QString other = stringProperty(object, kxname::kx_prop_string_shilft);
    if (other.isEmpty())
        return false;
    // For an object that is neither an action nor a button, the property is left as it was and
    // false is returned.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setProperty(kxname::kx_prop_string_shilft, action->text());
        action->setText(other);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setProperty(kxname::kx_prop_string_shilft, button->text());
        button->setText(other);
        return true;
    }
    return false;
}

bool QKxFilter::ToggleDockWidgets(QObject* sender)
{
    const QString name = stringProperty(sender, kPropShowDock);
    // No property or no directory gives false, so OnActionTriggered goes on to its next check.
    if (name.isEmpty() || !m_directory)
        return false;
    const QList<QWidget*> found = m_directory->FindWidgets(name);
    if (found.isEmpty())
        return false;
    // Matches that are not dock widgets are skipped, yet any match at all gives true.
    for (QWidget* widget : found) {
        auto* dock = qobject_cast<QDockWidget*>(widget);
        if (!dock)
            continue;
        // Each dock flips on its own, so docks found in mixed states stay mixed, each swapped.
        if (dock->isHidden())
            dock->show();
        else
            dock->hide();
    }
    return true;
}

bool QKxFilter::OpenUiFileFor(QObject* sender, bool doubleClick)
{
    if (!m_directory)
        return false;
    // A click and a double click read separate properties, so one object can open two different
    // forms.
    const QString key = stringProperty(sender, doubleClick ? kPropOpenOnDoubleClick : kPropOpenOnClick);
    if (key.isEmpty())
        return false;
    QWidget* widget = m_directory->OpenFormFrom(key, sender);
    if (!widget)
        return false;
    // The opened form records which object opened it, by name.
    widget->setProperty(kPropOpenedBy, sender->objectName());
    // Replaces every flag, the container's minimise and maximise buttons included.
    if (boolProperty(sender, kPropStayOnTop))
        widget->setWindowFlags(Qt::WindowStaysOnTopHint);
    // Shown after the flags change, since setWindowFlags hides a widget that was visible.
    widget->show();
    return true;
}

// Creates nothing here: null.
QWidget* QKxFilter::OnCreateWidget(const QString&, QWidget*, const QString&) { return nullptr; }

bool QKxFilter::OnActionTriggered(QObject* sender, bool)
{
    if (!m_directory || !sender)
        return false;
    // The first check that applies consumes the action: full screen, then docks, then a form; the
    // images action alone is handled and still passed on.
    if (hasName(sender, kActionFullScreen)) {
        ToggleFullScreen(sender);
        return true;
    }
    if (ToggleDockWidgets(sender))
        return true;
    if (OpenUiFileFor(sender, false))
        return true;
    // Not consumed: the main module still sees the action.
    if (hasName(sender, kOpenImagesAction))
        OpenImages(sender);
    return false;
}

bool QKxFilter::OnPaint(QWidget* watched, QEvent*)
{
    if (watched && hasName(watched, kZoomWidget))
        PaintZoomImage(watched);
    return false;
}

bool QKxFilter::OnButtonClicked(QObject* sender, bool)
{
    if (!m_directory || !sender)
        return false;
    if (hasName(sender, kButtonFullScreen)) {
        ToggleFullScreen(sender);
        return true;
    }
    // OK and Cancel act only when the outermost widget is a QDialog, but the click is consumed
    // either way.
    if (hasName(sender, kDialogOk)) {
        if (auto* dialog = qobject_cast<QDialog*>(OutermostWidget(sender)))
            dialog->accept();
        return true;
    }
    if (hasName(sender, kDialogCancel)) {
        if (auto* dialog = qobject_cast<QDialog*>(OutermostWidget(sender)))
            dialog->reject();
        return true;
    }
    if (hasName(sender, kDialogKeyboard)) {
        // Started detached: the operator types into the window behind it, which must
        // keep repainting. A failure to start is logged and otherwise ignored.
        QKxKeyboard::Launch(m_directory->Description());
        return true;
    }
    // The form is opened before the images check, so a button configured for both opens the form
    // and the file dialog, and the images button is always consumed.
    const bool opened = OpenUiFileFor(sender, false);
    if (hasName(sender, kOpenImagesButton)) {
        OpenImages(sender);
        return true;
    }
    return opened;
}

bool QKxFilter::OnButtonToggled(QObject*, bool) { return false; }

// First polish of a widget: the one-off settings of the form designer.
bool QKxFilter::OnPolish(QWidget* watched, QEvent*)
{
    if (!watched)
        return false;
    // Compared by exact class name: a subclass of QDockWidget keeps its title bar.
    const char* className = watched->metaObject()->className();
    if (std::strcmp(className, "QDockWidget") == 0 && boolProperty(watched, kPropHideTitle)) {
        // The exact-name check above makes this cast match the widget's real class.
        auto* dock = static_cast<QDockWidget*>(watched);
        // An empty widget replaces the default title bar; the dock is its parent and owns it.
        dock->setTitleBarWidget(new QWidget(dock));
        return false;
    }
    if (std::strcmp(className, "QComboBox") == 0 || std::strcmp(className, "QKxComboBox") == 0) {
        auto* combo = static_cast<QComboBox*>(watched);
        const QStringList values = watched->property(kPropComboValues).toStringList();
        // Only the shorter list counts: with 3 items and 5 values, items 0 to 2 get values 0 to 2
        // as user data and the last two values are ignored.
        const int n = qMin(combo->count(), values.size());
        for (int i = 0; i < n; ++i)
            combo->setItemData(i, values.at(i), Qt::UserRole);
        return false;
    }
    // Only a parentless widget that QKxLayouts does not arrange is maximised; the property asks
    // for full screen, but the widget is shown maximised.
    if (!watched->parent() && boolProperty(watched, kPropFullScreen) && !QKxLayouts::Arranged(watched)) {
        watched->showMaximized();
        return false;
    }
    // A widget that QKxLayouts restores keeps the visibility restored for it instead.
    if (boolProperty(watched, kPropStartHidden) && !QKxLayouts::Restores(watched))
        watched->hide();
    return false;
}

bool QKxFilter::OnComboIndexChanged(QObject*, int) { return false; }

bool QKxFilter::OnMainWidgetPolish(QObject* watched)
{
    auto* window = qobject_cast<QMainWindow*>(watched);
    if (!window)
        return false;
    if (boolProperty(window, kPropNoDockFeature)) {
        // Every dock below the window, nested ones included, loses all features, so none can be
        // moved, floated or closed.
        for (QDockWidget* dock : window->findChildren<QDockWidget*>())
            dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    }
    if (boolProperty(window, kPropFullScreen) && !QKxLayouts::Arranged(window))
        window->showMaximized();
    return false;
}

bool QKxFilter::OnReserved1() { return false; }
bool QKxFilter::OnReserved2() { return false; }
bool QKxFilter::OnSpinTextChanged(QObject*, const QString&) { return false; }
bool QKxFilter::OnDoubleValueChanged(QObject*, double) { return false; }

bool QKxFilter::OnIntValueChanged(QObject* sender, int)
{
    // An edit's new number is passed on to the sliders bound to it; the event is never consumed.
    if (m_directory)
        m_bindings.BindEditToSliders(sender);
    return false;
}

bool QKxFilter::OnCheckStateChanged(QObject*, int) { return false; }
bool QKxFilter::OnCurrentIndexChanged(QObject*, int) { return false; }

// True consumes the double click; a key that cannot be loaded leaves it to the object.
bool QKxFilter::OnMouseDoubleClick(QObject* watched, QEvent*)
{
    // Without a directory or an object the double click goes on to the object.
    if (!m_directory || !watched)
        return false;
    return OpenUiFileFor(watched, true);
}

bool QKxFilter::OnMousePress(QObject*, QEvent*) { return false; }
bool QKxFilter::OnMouseRelease(QObject*, QEvent*) { return false; }
bool QKxFilter::OnMouseMove(QObject*, QEvent*) { return false; }
bool QKxFilter::OnNonClientMouseMove(QObject*, QEvent*) { return false; }
bool QKxFilter::OnNonClientMousePress(QObject*, QEvent*) { return false; }
bool QKxFilter::OnKeyPress(QObject*, QEvent*) { return false; }
bool QKxFilter::OnKeyRelease(QObject*, QEvent*) { return false; }
bool QKxFilter::OnResize(QWidget*, QEvent*) { return false; }

// Never refuses the close; a parentless widget marked close-to-delete is dropped
// from the container, so that the next request for its key loads it afresh.
bool QKxFilter::OnClose(QWidget* watched, QEvent*)
{
    // Only a parentless widget marked close-to-delete is handed to the directory; every other
    // close goes ahead unchanged.
    if (m_directory && watched && !watched->parent() && boolProperty(watched, kPropCloseToDelete))
        m_directory->CloseWidget(watched);
    return false;
}

bool QKxFilter::OnDeferredDelete(QObject*, QEvent*) { return false; }
bool QKxFilter::OnReserved3() { return false; }
bool QKxFilter::OnEditCursorPositionChanged(QObject*, int, int) { return false; }
bool QKxFilter::OnEditFinished(QObject*) { return false; }
bool QKxFilter::OnEditSelectionChanged(QObject*) { return false; }

bool QKxFilter::OnEditTextChanged(QObject* sender, const QString&)
{
    // Typed text feeds the bound sliders just as a number change does.
    if (m_directory)
        m_bindings.BindEditToSliders(sender);
    return false;
}

bool QKxFilter::OnEditTextEdited(QObject*, const QString&) { return false; }
bool QKxFilter::OnShow(QWidget* watched, QEvent*)
{
    // The image is loaded when the zoom widget is shown, so the paint hook only reads it.
    if (watched && hasName(watched, kZoomWidget))
        PrepareZoomImage(watched);
    return false;
}
bool QKxFilter::OnHide(QWidget*, QEvent*) { return false; }
bool QKxFilter::OnReserved4() { return false; }

bool QKxFilter::OnSliderDragged(QObject* sender, int value)
{
    // The dragged slider's value goes to its bound edits.
    if (m_directory)
        m_bindings.BindSliderToEdits(sender, value);
    return false;
}

bool QKxFilter::OnTableSelectionChanged(QObject*) { return false; }

void QKxFilter::OpenImages(QObject* sender)
{
    QString dir = stringProperty(sender, kPropDirPath);
    // The application's own directory, with a trailing slash, is the fallback start directory.
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // A modal dialog parented to the window of the sender; a cancel returns an empty list.
    const QStringList files = QFileDialog::getOpenFileNames(
        OutermostWidget(sender), QStringLiteral("Select one or more files to open"), dir,
        QStringLiteral("Images (*.png *.xpm *.jpg *.bmp)"));
    // The list is always written, so a cancel replaces the files selected before with an empty
    // list.
    sender->setProperty(kPropSelectedFiles, files);
}

void QKxFilter::AddThumbnail(const QString& name, const QIcon& icon, const QString& text)
{
    if (!m_directory)
        return;
    // The new item belongs to the list it is inserted into.
    const auto append = [&icon, &text](QListWidget* list) {
        list->insertItem(list->count(), new QListWidgetItem(icon, text));
    };
    // A target that is itself a list gets the item; any other target gets it in each list below it
    // named kThumbnailList.
    for (QWidget* target : m_directory->FindWidgets(name)) {
        if (auto* list = qobject_cast<QListWidget*>(target)) {
            append(list);
            continue;
        }
        for (QWidget* inner : m_directory->FindWidgets(kThumbnailList, target)) {
            if (auto* list = qobject_cast<QListWidget*>(inner))
                append(list);
        }
    }
}

void QKxFilter::PrepareZoomImage(QWidget* widget)
{
    const QVariant current = widget->property(kPropZoomImage);
    // An image stored already is kept, so a change of the file name later loads nothing new.
    if (current.isValid() && current.canConvert<QImage>())
        return;
    // No file name means no image; asking QImage to open "" only adds a warning.
    const QString file = stringProperty(widget, kPropZoomFile);
    if (file.isEmpty())
        return;
    const QImage image(file);
    // A failed load stores nothing, so the next show tries the file again.
    if (!image.isNull())
        widget->setProperty(kPropZoomImage, image);
}

void QKxFilter::PaintZoomImage(QWidget* widget)
{
    const QImage image = widget->property(kPropZoomImage).value<QImage>();
    if (image.isNull())
        return;
    bool ok = false;
    float scale = widget->property(kPropZoomScale).toFloat(&ok);
    // An unset or non-numeric scale counts as 1.
    if (!ok)
        scale = 1.0f;
    float wanted = static_cast<float>(image.width()) * scale;
    // Also false for NaN: nothing to paint.
    if (!(wanted >= 1.0f))
        return;
    // The height follows the width in proportion: the bounds on the height and on the
    // pixel count become bounds on the width. A huge or infinite scale is clamped
    // before the conversion to int, which would otherwise be undefined.
    const double aspect = static_cast<double>(image.width()) / image.height();
    // For a 1000 × 500 image, aspect 2: the minimum of 16384, 32768 and sqrt(16777216 × 2) ≈
    // 5792.6 caps the width at 5792, giving a height of 2896 and about 16.77 million pixels.
    const double widest = std::min({ kZoomMaxSide, kZoomMaxSide * aspect, std::sqrt(kZoomMaxPixels * aspect) });
    if (wanted > widest)
        wanted = static_cast<float>(widest);
    // The conversion truncates toward zero.
    const int width = static_cast<int>(wanted);
    // A very tall image can cap the width below one: for 1 × 20000, 16384 × 0.00005 ≈ 0.82, so
    // nothing is painted.
    if (width <= 0)
        return;
    // At the same width the original image is used as it is.
    const QImage scaled = width == image.width() ? image : image.scaledToWidth(width, Qt::SmoothTransformation);
    if (scaled.isNull())
        return;
    // The widget is fixed to the scaled size on every paint, so its layout follows the current
    // scale.
    widget->setFixedSize(scaled.width(), scaled.height());
    // Painting on the widget is allowed here because this runs while its Paint event is being
    // dispatched.
    QPainter painter(widget);
    painter.drawImage(0, 0, scaled);
}
