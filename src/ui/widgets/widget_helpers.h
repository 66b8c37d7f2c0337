#pragma once
// Small helpers the windows' construction shares.

#include <QString>
#include <string>

namespace pellmar::ui {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The widget with its objectName set: every control is found by its name
// (tests, the language files).
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
template <typename W>
W* Named(W* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

}  // namespace pellmar::ui
