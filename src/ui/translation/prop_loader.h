#pragma once
// The component property loader over Qt windows: applies the entries of a
// language's property file (Components.ini) to a window and the controls it
// owns, and reads their properties back for the translation tools.
//
// How the seven property kinds sit on Qt objects:
//   caption       the window title, a button's, label's or action's text, a
//                 group box's title, a menu's title, a tab page's tab text,
//                 the status panel's text; edits, lists and grids have none
//                 (their text is data)
//   hint          tool tip (the wrapped short part) and status tip (the long
//                 part, else the short part on one line)
//   shortcut      an action's shortcut by its key name ("Ctrl+N")
//   help context, tag, image index
//                 the dynamic properties "HelpContext", "Tag", "ImageIndex"
//   origin        none
// A control is found by its objectName; a window and a frame (a TFRM...
// class) by their class name without namespace.

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>
#include <vector>

#include "common/string_holder.h"
#include "i18n/property_file.h"

class QObject;
class QWidget;

namespace pellmar::ui {

// The class name a window or control goes by in property files.
QString ClassNameOf(const QObject* object);
// A frame: its entry is found by class name, its controls by name.
bool IsFrame(const QObject* object);

// The controls a window or frame owns, in creation order: named widgets and
// actions below it, frames included but not entered, other windows left out.
std::vector<QObject*> OwnedComponents(QObject* owner);

class TCompPropLoader {
  public:
    std::string ComponentIniFile;
    std::string IniFileSection;
    PropLoaderSettings settings;  // SeparateChar, NoneString, SavePropertyTypes
    TPropType GetPropertyType = TPropType::prtCaption;
    bool OnlyReadIniFile = false;
    QStringList GetPropertsList;

    // The texts of one property; the none-string when the object has no such
    // property (or no text for it).
    QString GetPropertyText(const QObject* object, TPropType type) const;
    // Sets one property from its field text as a value line holds it (the
    // hint's short part not yet wrapped). Blank or the none-string leaves it
    // unchanged, except that the shortcut is then cleared. Throws Error with
    // the conversion message when a numeric text does not read.
    void SetPropertyText(QObject* object, TPropType type, const QString& text) const;

    // Applies IniFileSection of ComponentIniFile: the entry under the
    // component's class name to it, frames recursively, every other included
    // control its entry by name. An entry that cannot be applied is skipped
    // (the control keeps its texts) and named in Problems(); the others apply.
    void LoadProperties(QObject* component, const QStringList& exclusions = {});
    // The same from a file already read.
    void LoadProperties(const TStringHolder& file, QObject* component,
                        const QStringList& exclusions = {});
    // What the last LoadProperties could not apply, one line per entry.
    const QStringList& Problems() const { return problems_; }

    // Rewrites the window's section (IniFileSection) of ComponentIniFile from
    // the window's current properties; with `replace` the section is written
    // anew, without it only keys the section lacks are added (the section is
    // created when missing). Throws Error when the file cannot be written.
    void SaveProperties(QObject* window, const QStringList& exclusions, bool replace);
    // GetPropertsList := "name¦text" of GetPropertyType for the window (under
    // its class name) and each included control that has an entry.
    void CollectProperties(QObject* window, const QStringList& exclusions);
    // Sets GetPropertyType from each line of GetPropertsList on the window or
    // the included control of that name.
    void ApplyCollected(QObject* window, const QStringList& exclusions);

    // The value line of an object: its seven field texts in type order.
    std::string BuildValue(const QObject* object) const;

  private:
    bool IsIncluded(const QObject* object, const QStringList& exclusions) const;
    bool HasEntry(const TStringHolder& file, const QString& name) const;
    void ApplyEntry(QObject* object, const std::string& key, const std::string& value);
    TStringHolder ReadFile() const;

    QStringList problems_;
};

// The texts a window was built with, so that a language applies over them
// and not over the previous language: a control the new language leaves out
// shows its built-in text again.
class BuiltInTexts {
  public:
    void Capture(QObject* window);
    void Restore() const;
    bool Captured() const { return captured_; }

  private:
    struct Saved {
        QPointer<QObject> object;
        QString caption;
        QString toolTip;
        QString statusTip;
        QKeySequence shortcut;
    };
    std::vector<Saved> saved_;
    bool captured_ = false;
};

}  // namespace pellmar::ui
