#include "ui/translation/language_texts.h"

#include <QApplication>
#include <QMessageBox>

#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "i18n/property_file.h"
#include "ui/translation/prop_loader.h"
#include "ui/widgets/base_windows.h"

namespace pellmar::ui {

namespace {
QString lastNotice;
int noticeCount = 0;

// Not modal: the program goes on with the texts it has, and start-up is
// not held up by a question nobody has to answer.
void ShowNotice(const QString& text) {
    lastNotice = text;
    ++noticeCount;
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), text,
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("LanguageNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
// Whether the file gives any window an entry: a file that reads but names
// none is not a property file.
bool NamesAWindow(const std::string& path) {
    TStringHolder file;
    try {
        file.LoadFile(path);
    } catch (const std::exception&) {
        return false;
    }
    if (!ReadPropertySection(file, kInheritedSection).empty())
        return true;
    for (TFInh_SaveForm* window : TFInh_SaveForm::All())
        if (!ReadPropertySection(file, ClassNameOf(window).toStdString()).empty())
            return true;
    return false;
}
}  // namespace

QString ApplyPropertyFileToAll(const std::string& propertyFile) {
    const bool missing = !propertyFile.empty() && !FileExists(propertyFile);
    // Kept when missing: the translation tools save a new file there.
    TFInh_SaveForm::SetPropertyFile(propertyFile);
    QStringList problems;
    for (TFInh_SaveForm* window : TFInh_SaveForm::All())
        problems << window->TextsStep();
    problems.removeDuplicates();  // an inherited entry fails in every window
    if (!missing && !propertyFile.empty() && problems.isEmpty() && !NamesAWindow(propertyFile))
        problems << QStringLiteral("no section names a window of the program");
    QString notice;
    if (missing) {
        notice = QString::fromStdString(Message(Msg::UiPropertyFileMissing, {propertyFile}));
    } else if (!problems.isEmpty()) {
        // The first few name the fault; the rest would only make the box tall.
        constexpr int kShown = 3;
        QString detail = QStringList(problems.mid(0, kShown)).join(QStringLiteral("; "));
        if (problems.size() > kShown)
            detail += QStringLiteral("; ...");
        notice = QString::fromStdString(
            Message(Msg::UiPropertyFileBroken, {propertyFile, detail.toStdString()}));
    }
    if (!notice.isEmpty())
        ShowNotice(notice);
    return notice;
}

void ShowLanguageNotice(const QString& text) {
    ShowNotice(text);
}

QStringList TitlesFromSection(const TStringHolder* systemTexts, std::string_view section,
                              QStringList builtIn) {
    if (!systemTexts)
        return builtIn;
    const auto lines = systemTexts->GetSection(section);
    if (lines.empty())
        return builtIn;
    const QStringList fields = QString::fromStdString(lines.front()).split(QLatin1Char('|'));
    for (int i = 0; i < builtIn.size() && i < fields.size(); ++i)
        if (!fields[i].trimmed().isEmpty())
            builtIn[i] = fields[i].trimmed();
    return builtIn;
}

QString LastLanguageNotice() {
    return lastNotice;
}

int LanguageNoticeCount() {
    return noticeCount;
}

}  // namespace pellmar::ui
