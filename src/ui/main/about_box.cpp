/*
 * Builds a fixed-size modal dialog with a logo on the left and, on the right, a column holding the
 * product name, two description lines, the version line and an OK button. ProductName and
 * FileVersion supply the name and the build's version string. The constructor keeps the version
 * line's original caption in a "captionTemplate" property and then calls ApplyTexts, which puts
 * name and version in place of the "x.x" placeholder. The size is fixed only after that, so the
 * layout is measured with the expanded line.
 */
#include "ui/main/about_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "ui/widgets/theme.h"

namespace pellmar::ui {

QString TFAlt_Intro::ProductName() {
    return QStringLiteral("Pellmar backup & restore");
}
QString TFAlt_Intro::FileVersion() {
    // PELLMAR_VERSION must be defined by the build as a string literal, since QStringLiteral
    // accepts nothing else.
    return QStringLiteral(PELLMAR_VERSION);
}

TFAlt_Intro::TFAlt_Intro(QWidget* parent) : TFInh_SaveForm(parent) {
    setObjectName(QStringLiteral("TFAlt_Intro"));
    setWindowTitle(ProductName());
    setModal(true);
    theme::ApplyWindowColours(*this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(18);
    auto* logo = new QSvgWidget(QStringLiteral(":/icons/pellmar.svg"), this);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setFixedSize(72, 72);
    outer->addWidget(logo, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = new QLabel(ProductName(), this);
    title->setObjectName(QStringLiteral("Label1"));
    QFont big = title->font();
    // The title font is 1.4 times the inherited size, so a 10-point font becomes 14 points.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    auto* line1 =
        new QLabel(QStringLiteral("Egy könnyen használható mentés készítő és visszatöltő"), this);
    line1->setObjectName(QStringLiteral("Label2"));
    auto* line2 = new QLabel(QStringLiteral("alkalmazás Linux alá"), this);
    line2->setObjectName(QStringLiteral("Label3"));
    Label8 = new QLabel(QStringLiteral("x.x Linux-hoz"), this);
    Label8->setObjectName(QStringLiteral("Label8"));
    // The language files hold the line with its "x.x" placeholder, not this build's version.
    Label8->setProperty("captionTemplate", Label8->text());
    Label8->setStyleSheet(QStringLiteral("color: rgb(208,122,36);"));
    BtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(line1);
    column->addWidget(line2);
    column->addSpacing(10);
    column->addWidget(Label8);
    column->addStretch(1);
    column->addWidget(BtnOK, 0, Qt::AlignRight);
    outer->addLayout(column, 1);
    ApplyTexts();
    // This comes after ApplyTexts: measured earlier, the dialog would be sized for the short
    // placeholder.
    setFixedSize(sizeHint());
}

void TFAlt_Intro::ApplyTexts() {
    // A translated line without the placeholder is shown as it is.
    QString text = Label8->text();
    // With "x.x Linux-hoz", at is 0 and the three placeholder characters become the product name,
    // a space and the version, and the rest of the line is kept. Only the first "x.x" is replaced.
    const int at = text.indexOf(QStringLiteral("x.x"));
    if (at >= 0)
        Label8->setText(text.replace(at, 3, ProductName() + QLatin1Char(' ') + FileVersion()));
}

}  // namespace pellmar::ui
