/*
 * A window's widget and action texts are read from and written to a property file: each named
 * component has one key in the IniFileSection section, and its value holds the caption, hint,
 * shortcut and numeric fields. OwnedComponents walks a window's children and skips other windows
 * and unnamed or Qt-internal objects. It stops at frames (class names beginning "TFRM");
 * LoadProperties and BuiltInTexts then enter each frame on its own. CaptionOf, SetCaption and the
 * tip helpers map one caption and one hint onto the matching Qt property for each kind of object.
 * CollectProperties and ApplyCollected carry one property type through GetPropertsList as
 * "name<separator>text" lines.
 */
#include "ui/translation/prop_loader.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <algorithm>
#include <optional>

#include "common/errors.h"
#include "common/text.h"
#include "i18n/hint_wrap.h"
#include "ui/widgets/base_windows.h"
#include "ui/widgets/widget_helpers.h"

namespace pellmar::ui {

namespace {

// An object that carries this dynamic property keeps its caption there. CaptionOf reads the
// property before anything else, and SetCaption writes it in addition to the object's own text.
constexpr const char* kTemplateProperty = "captionTemplate";

// The dynamic property that carries a numeric kind; null for origin.
const char* NumericProperty(TPropType type) {
    // Only these three types map to a dynamic property name.
    switch (type) {
        case TPropType::prtHelpContext:
            return "HelpContext";
        case TPropType::prtTag:
            return "Tag";
        case TPropType::prtImageIndex:
            return "ImageIndex";
        default:
            return nullptr;
    }
}

// A tab page's parent is the tab widget's stacked widget, whose parent is the QTabWidget. The
// indexOf check confirms the page really is one of its tabs.
QTabWidget* TabWidgetOf(const QWidget* page) {
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    if (!stack)
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    return tabs && tabs->indexOf(const_cast<QWidget*>(page)) >= 0 ? tabs : nullptr;
}

// The caption of an object; nothing when its kind has none.
std::optional<QString> CaptionOf(const QObject* object) {
    // The template, when present, wins over every other kind.
    if (const QVariant t = object->property(kTemplateProperty); t.isValid())
        return t.toString();
    // Separators have no caption, so they come back as none.
    if (const auto* action = qobject_cast<const QAction*>(object))
        return action->isSeparator() ? std::nullopt : std::optional(action->text());
    if (!object->isWidgetType())
        return std::nullopt;
    const auto* widget = static_cast<const QWidget*>(object);
    // A menu also counts as a window, so it is tested before isWindow and yields its title rather
    // than a window title.
    if (const auto* menu = qobject_cast<const QMenu*>(widget))
        return menu->title();
    // A window's standing line in its status bar (most show hints there).
    if (const auto* panel = qobject_cast<const StatusPanel*>(widget))
        return panel->Text();
    // A top-level window gives its title, ahead of any tab, button or label text.
    if (widget->isWindow())
        return widget->windowTitle();
    if (const QTabWidget* tabs = TabWidgetOf(widget))
        return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(widget)));
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return std::nullopt;
}

void SetCaption(QObject* object, const QString& text) {
    // After the template is updated, control falls through to set the object's own text as well.
    if (object->property(kTemplateProperty).isValid())
        object->setProperty(kTemplateProperty, text);
    if (auto* action = qobject_cast<QAction*>(object)) {
        if (!action->isSeparator())
            action->setText(text);
        return;
    }
    if (!object->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(object);
    // The else-if chain follows the order of CaptionOf, so a text that is read back sets the same
    // property it came from.
    if (auto* menu = qobject_cast<QMenu*>(widget))
        menu->setTitle(text);
    else if (auto* panel = qobject_cast<StatusPanel*>(widget))
        panel->SetText(text);
    else if (widget->isWindow())
        widget->setWindowTitle(text);
    else if (QTabWidget* tabs = TabWidgetOf(widget))
        tabs->setTabText(tabs->indexOf(widget), text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
}

// An action's tool tip defaults to its text: that is no hint of its own.
QString OwnToolTip(const QObject* object) {
    // Ampersands are stripped before comparing. For example, text "&Open" with tool tip "Open"
    // gives an empty own tip, while tool tip "Open file" is kept.
    if (const auto* action = qobject_cast<const QAction*>(object)) {
        QString stripped = action->text();
        stripped.remove(QLatin1Char('&'));
        return action->toolTip() == stripped ? QString() : action->toolTip();
    }
    return object->isWidgetType() ? static_cast<const QWidget*>(object)->toolTip() : QString();
}

QString StatusTipOf(const QObject* object) {
    if (const auto* action = qobject_cast<const QAction*>(object))
        return action->statusTip();
    return object->isWidgetType() ? static_cast<const QWidget*>(object)->statusTip() : QString();
}

void SetTips(QObject* object, const QString& toolTip, const QString& statusTip) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(toolTip);
        action->setStatusTip(statusTip);
    } else if (object->isWidgetType()) {
        static_cast<QWidget*>(object)->setToolTip(toolTip);
        static_cast<QWidget*>(object)->setStatusTip(statusTip);
    }
}

QString WithoutLineBreaks(const QString& text) {
    return Q(RemoveLineBreaks(text.toStdString()));
}

// The hint as a value line holds it: short part, "|", long part (only when
// the status tip says more than the tool tip).
std::optional<QString> HintOf(const QObject* object) {
    // Examples: tool tip "Save" with status tip "Saves the session" gives "Save|Saves the
    // session". Equal tips give "Save". A status tip alone becomes the short part and stands alone
    // unless it contains line breaks.
    const QString tip = OwnToolTip(object);
    const QString status = StatusTipOf(object);
    if (tip.isEmpty() && status.isEmpty())
        return std::nullopt;
    const QString shortPart = WithoutLineBreaks(tip.isEmpty() ? status : tip);
    if (!status.isEmpty() && status != shortPart)
        return shortPart + QLatin1Char('|') + status;
    return shortPart;
}

// A hint built by BuildHintText: the wrapped short part is the tool tip,
// the long part (else the short part on one line) the status tip.
void SetHint(QObject* object, const QString& hint) {
    // The hint is split at the first bar. "Save|Saves the session" sets tool tip "Save" and status
    // tip "Saves the session". "Save" alone sets both tips to "Save", with the status tip on one
    // line.
    const int bar = hint.indexOf(QLatin1Char('|'));
    const QString shortPart = bar < 0 ? hint : hint.left(bar);
    const QString longPart = bar < 0 ? QString() : hint.mid(bar + 1);
    QString tip = shortPart;
    tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    SetTips(object, tip, longPart.isEmpty() ? WithoutLineBreaks(shortPart) : longPart);
}

// A key name that names no key gives no shortcut.
QKeySequence ShortcutOf(const QString& name) {
    // Names are read as portable text. A name whose first key is unknown gives an empty sequence,
    // and setting that sequence clears the action's shortcut.
    const QKeySequence keys = QKeySequence::fromString(name.trimmed(), QKeySequence::PortableText);
    if (keys.isEmpty() || keys[0].key() == Qt::Key_unknown)
        return {};
    return keys;
}

// The index of the section's header line; the line count when it is missing.
std::size_t HeaderLine(const TStringHolder& file, std::string_view section) {
    // The header match ignores surrounding spaces and ASCII case; for example, " [tfmain] "
    // matches the section "TFMain".
    const std::string header = "[" + std::string(section) + "]";
    std::size_t i = 0;
    while (i < file.Strings.size() && !EqualsNoCaseAscii(Trim(file.Strings[i]), header))
        ++i;
    return i;
}

bool HasSectionHeader(const TStringHolder& file, std::string_view section) {
    return HeaderLine(file, section) < file.Strings.size();
}

// Writes a key into a section as the reader sees it: a new line goes at the
// section's end, before an empty line that ends it, so it is read back.
void WriteKey(TStringHolder& file, std::string_view section, const std::string& key,
              const std::string& value, bool replace) {
    auto& lines = file.Strings;
    std::size_t i = HeaderLine(file, section);
    // In a file without the section nothing is written, which is why SaveProperties adds the
    // header first.
    if (i == lines.size())
        return;
    const std::string line = key + " = " + value;
    // The scan stops at a blank line or the next header. A key already present is replaced or
    // kept, depending on replace. Otherwise the line is inserted at i: for "[A]", "x = 1", "",
    // "[B]", a new key goes to index 2, before the empty line.
    for (++i; i < lines.size(); ++i) {
        const std::string trimmed = Trim(lines[i]);
        if (trimmed.empty() || trimmed.front() == '[')
            break;
        if (const auto parsed = ParsePropertyLine(lines[i]); parsed && parsed->key == key) {
            if (replace)
                lines[i] = line;
            return;
        }
    }
    lines.insert(lines.begin() + static_cast<long>(i), line);
}

// Empties a section where it stands, so a rewrite keeps the file's order.
void ClearSection(TStringHolder& file, std::string_view section) {
    auto& lines = file.Strings;
    std::size_t i = HeaderLine(file, section);
    if (i == lines.size())
        return;
    // Example: for "[A]", "x", "y", "", "[B]", i is 1 and end reaches 4, then steps back to 3.
    // That erases "x" and "y" and leaves "[A]", "", "[B]".
    std::size_t end = ++i;
    while (end < lines.size() && !StartsWith(Trim(lines[end]), "["))
        ++end;
    // An empty line before the next section stays as its separator.
    if (end < lines.size() && end > i && Trim(lines[end - 1]).empty())
        --end;
    lines.erase(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(end));
}

void Walk(QObject* parent, std::vector<QObject*>& out) {
    for (QObject* child : parent->children()) {
        // Another window has its own section.
        if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow() &&
            !qobject_cast<QMenu*>(child))
            continue;
        const QString name = child->objectName();
        // Names starting with "qt_" or "_q_" are Qt's own objects and never become keys.
        const bool named = !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
                           !name.startsWith(QLatin1String("_q_"));
        // Only widgets and actions become components, but the children of other named objects are
        // still walked.
        const bool component = named && (child->isWidgetType() || qobject_cast<QAction*>(child));
        if (component)
            out.push_back(child);
        // A frame's children are left out here; the loaders enter frames separately, under the
        // frame's class name.
        if (!(component && IsFrame(child)))
            Walk(child, out);
    }
}

}  // namespace

QString ClassNameOf(const QObject* object) {
    // The namespace is dropped, so "pellmar::ui::TFMain" becomes "TFMain", the key used in files.
    QString name = QString::fromLatin1(object->metaObject()->className());
    const int at = name.lastIndexOf(QLatin1String("::"));
    return at < 0 ? name : name.mid(at + 2);
}

bool IsFrame(const QObject* object) {
    return ClassNameOf(object).startsWith(QLatin1String("TFRM"));
}

std::vector<QObject*> OwnedComponents(QObject* owner) {
    std::vector<QObject*> out;
    Walk(owner, out);
    return out;
}

// An empty or absent value comes back as settings.NoneString. The exception is an action's empty
// shortcut, which is returned as an empty string; a non-action has no shortcut and gets
// NoneString.
QString TCompPropLoader::GetPropertyText(const QObject* object, TPropType type) const {
    std::optional<QString> text;
    switch (type) {
        case TPropType::prtCaption:
            text = CaptionOf(object);
            // A line break would end the value line.
            if (text)
                text = WithoutLineBreaks(*text);
            break;
        case TPropType::prtHint:
            text = HintOf(object);
            break;
        case TPropType::prtHotKey:
            if (const auto* action = qobject_cast<const QAction*>(object);
                action && !action->isSeparator())
                text = action->shortcut().toString(QKeySequence::PortableText);
            break;
        case TPropType::prtFieldOrigin:
            break;
        default:
            // The numeric property is read as an int and written in decimal.
            if (const QVariant v = object->property(NumericProperty(type)); v.isValid())
                text = QString::number(v.toInt());
            break;
    }
    if (!text || (type != TPropType::prtHotKey && text->isEmpty()))
        return Q(settings.NoneString);
    return *text;
}

void TCompPropLoader::SetPropertyText(QObject* object, TPropType type, const QString& text) const {
    // An unchanged field leaves the caption, hint and numbers as they are, but clears an action's
    // shortcut.
    const bool unchanged = IsUnchangedField(text.toStdString(), settings.NoneString);
    switch (type) {
        case TPropType::prtCaption:
            if (!unchanged)
                SetCaption(object, text.trimmed());
            break;
        case TPropType::prtHint:
            if (!unchanged)
                SetHint(object, Q(BuildHintText(text.toStdString())));
            break;
        case TPropType::prtHotKey:
            if (auto* action = qobject_cast<QAction*>(object))
                action->setShortcut(unchanged ? QKeySequence() : ShortcutOf(text));
            break;
        case TPropType::prtFieldOrigin:
            break;
        default:
            if (!unchanged)
                object->setProperty(NumericProperty(type),
                                    ParsePropertyInteger(text.toStdString()));
            break;
    }
}

std::string TCompPropLoader::BuildValue(const QObject* object) const {
    // There is one slot per property type, indexed by its TPropType value; a slot left empty is
    // absent from the built value.
    std::array<std::optional<std::string>, kPropTypeCount> fields;
    for (std::size_t k = 0; k < kPropTypeCount; ++k) {
        const QString text = GetPropertyText(object, static_cast<TPropType>(k));
        if (text != Q(settings.NoneString))
            fields[k] = text.toStdString();
    }
    return BuildPropertyValue(fields, settings);
}

bool TCompPropLoader::IsIncluded(const QObject* object, const QStringList& exclusions) const {
    const QString name = ClassNameOf(object);
    // The loader itself is never included, nor any class named in exclusions; names are compared
    // case-insensitively.
    return name != QLatin1String("TCompPropLoader") &&
           !exclusions.contains(name, Qt::CaseInsensitive);
}

bool TCompPropLoader::HasEntry(const TStringHolder& file, const QString& name) const {
    // Without OnlyReadIniFile every component counts; with it, only components that already have a
    // key in the section.
    if (!OnlyReadIniFile)
        return true;
    return file.ReadValue(IniFileSection, name.toStdString(), settings.NoneString) !=
           settings.NoneString;
}

TStringHolder TCompPropLoader::ReadFile() const {
    TStringHolder file;
    // An empty file name reads nothing, and the holder stays empty.
    if (!ComponentIniFile.empty())
        file.LoadFile(ComponentIniFile);
    return file;
}

void TCompPropLoader::ApplyEntry(QObject* object, const std::string& key,
                                 const std::string& value) {
    PropertyEntry e;
    try {
        // A value that does not parse is recorded as "[section] key: message" and leaves the
        // object as it was; the other entries still apply.
        e = ParsePropertyEntry(value, settings);
    } catch (const Error& error) {
        problems_ << QStringLiteral("[%1] %2: %3").arg(Q(IniFileSection), Q(key), Q(error.what()));
        return;
    }
    // An empty caption keeps the current one; the other fields apply only when the entry holds
    // them.
    if (e.caption && !e.caption->empty())
        SetCaption(object, Q(*e.caption));
    if (e.hint)
        SetHint(object, Q(*e.hint));
    if (e.shortCut)
        if (auto* action = qobject_cast<QAction*>(object))
            action->setShortcut(ShortcutOf(Q(*e.shortCut)));
    if (e.tag)
        object->setProperty("Tag", *e.tag);
    if (e.helpContext)
        object->setProperty("HelpContext", *e.helpContext);
    if (e.imageIndex)
        object->setProperty("ImageIndex", *e.imageIndex);
}

void TCompPropLoader::LoadProperties(QObject* component, const QStringList& exclusions) {
    const TStringHolder file = ReadFile();
    LoadProperties(file, component, exclusions);
}

void TCompPropLoader::LoadProperties(const TStringHolder& file, QObject* component,
                                     const QStringList& exclusions) {
    // problems_ is reset on every call, so it holds only the failures of this load.
    problems_.clear();
    if (!component)
        return;
    const auto entries = ReadPropertySection(file, IniFileSection);
    if (entries.empty())
        return;
    auto apply = [&](QObject* object, const QString& key) {
        const auto it = entries.find(key.toStdString());
        if (it != entries.end())
            ApplyEntry(object, it->first, it->second);
    };
    // Frames are entered here, recursively, each under its class name.
    auto load = [&](auto& self, QObject* owner) -> void {
        apply(owner, ClassNameOf(owner));
        for (QObject* c : OwnedComponents(owner)) {
            if (IsFrame(c))
                self(self, c);
            else if (IsIncluded(c, exclusions))
                apply(c, c->objectName());
        }
    };
    load(load, component);
}

void TCompPropLoader::SaveProperties(QObject* window, const QStringList& exclusions, bool replace) {
    if (!window)
        return;
    // The existing file is read first, so sections of other windows are kept when it is saved.
    TStringHolder file = ReadFile();
    // Without the section nothing could be written: a save must not be lost.
    if (!HasSectionHeader(file, IniFileSection))
        file.AddSection(IniFileSection);
    else if (replace)
        ClearSection(file, IniFileSection);
    // This is the value of an object with no fields at all; such objects get no key.
    const std::string none = BuildPropertyValue({}, settings);
    auto write = [&](const QObject* object, const QString& key) {
        const std::string value = BuildValue(object);
        if (value != none)  // nothing to keep
            WriteKey(file, IniFileSection, key.toStdString(), value, replace);
    };
    try {
        write(window, ClassNameOf(window));
        for (QObject* c : OwnedComponents(window))
            if (IsIncluded(c, exclusions))
                write(c, c->objectName());
    } catch (...) {
        file.SaveFile(ComponentIniFile);
        throw;
    }
    file.SaveFile(ComponentIniFile);
}

void TCompPropLoader::CollectProperties(QObject* window, const QStringList& exclusions) {
    // The list is rebuilt on each call, and its first line is always the window, under its class
    // name.
    GetPropertsList.clear();
    if (!window)
        return;
    const TStringHolder file = ReadFile();
    const QString separator = Q(settings.SeparateChar);
    GetPropertsList << ClassNameOf(window) + separator + GetPropertyText(window, GetPropertyType);
    for (QObject* c : OwnedComponents(window))
        if (IsIncluded(c, exclusions) && HasEntry(file, c->objectName()))
            GetPropertsList << c->objectName() + separator + GetPropertyText(c, GetPropertyType);
}

void TCompPropLoader::ApplyCollected(QObject* window, const QStringList& exclusions) {
    if (!window)
        return;
    const TStringHolder file = ReadFile();
    const QString separator = Q(settings.SeparateChar);
    const std::vector<QObject*> components = OwnedComponents(window);
    // A text that does not read stops neither the lines after it nor the
    // others of its control; the first failure is raised at the end.
    std::optional<Error> failure;
    auto set = [&](QObject* object, const QString& text) {
        try {
            SetPropertyText(object, GetPropertyType, text);
        } catch (const Error& e) {
            if (!failure)
                failure = e;
        }
    };
    // Each line is split at the first separator; with none, the text is empty. The window's name
    // is matched case-insensitively, component names exactly.
    for (const QString& line : GetPropertsList) {
        const int at = line.indexOf(separator);
        const QString name = at < 0 ? line : line.left(at);
        const QString text = at < 0 ? QString() : line.mid(at + separator.size());
        if (name.compare(ClassNameOf(window), Qt::CaseInsensitive) == 0) {
            set(window, text);
            continue;
        }
        for (QObject* c : components)
            if (c->objectName() == name && IsIncluded(c, exclusions) && HasEntry(file, name))
                set(c, text);
    }
    // Only the first failure is raised, after every line has been tried.
    if (failure)
        throw *failure;
}

// Unlike OwnedComponents, this enters frames and keeps their components too, with the window
// itself stored first.
void BuiltInTexts::Capture(QObject* window) {
    saved_.clear();
    auto keep = [this](auto& self, QObject* owner) -> void {
        for (QObject* c : OwnedComponents(owner)) {
            Saved s{c, CaptionOf(c).value_or(QString()), OwnToolTip(c), StatusTipOf(c), {}};
            if (const auto* action = qobject_cast<const QAction*>(c))
                s.shortcut = action->shortcut();
            saved_.push_back(std::move(s));
            if (IsFrame(c))
                self(self, c);
        }
    };
    saved_.push_back({window,
                      CaptionOf(window).value_or(QString()),
                      OwnToolTip(window),
                      StatusTipOf(window),
                      {}});
    keep(keep, window);
    captured_ = true;
}

void BuiltInTexts::Restore() const {
    for (const Saved& s : saved_) {
        QObject* object = s.object;
        if (!object)
            continue;
        // A text built empty is filled by the window itself (a session
        // number, a phase, a point's information): it is left as it is now.
        if (!s.caption.isEmpty())
            SetCaption(object, s.caption);
        // Tips are restored only when at least one was non-empty at capture, so tips that a window
        // fills in itself are kept.
        if (!s.toolTip.isEmpty() || !s.statusTip.isEmpty())
            SetTips(object, s.toolTip, s.statusTip);
        // Every action gets its captured shortcut back, including an empty one.
        if (auto* action = qobject_cast<QAction*>(object))
            action->setShortcut(s.shortcut);
    }
}

}  // namespace pellmar::ui
