/*
 * Lays out a status label and two buttons at fixed positions, then hands the label and the Clear
 * button to the progress bar, which is given the runs passed to Follow and Track.
 */
#include "FooterStrip.h"

#include <QLabel>
#include <QPushButton>

#include "ProgressFooter.h"
#include "StatusLabel.h"
#include "Ui.h"

namespace {
constexpr int TextGap = 4; // between the status text and Clear Log
}

FooterStrip::FooterStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicFooter"));
    resize(Ui::Px(9330), Ui::Px(465));
    LblStatus = Ui::Make<StatusLabel>(this, "LblStatus", 0, 0, 7965, 405, QStringLiteral("Status"));
    LblStatus->setFont(Ui::SansFont(8.25, true));
    Ui::SetForeground(LblStatus, Ui::StatusRed);
    LblStatus->setAutoFillBackground(false);
    LblStatus->setAttribute(Qt::WA_TranslucentBackground);
    LblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblStatus->setTextFormat(Qt::PlainText);
    CmdClear = Ui::Button(this, "CmdClear", QStringLiteral("&Clear Log"), 7260, 30, 1245, 375);
    cmdExit = Ui::Button(this, "cmdExit", QStringLiteral("Exit"), 8550, 30, 735, 375);
    // A label lies under the buttons of its strip; its text stops short of them.
    LblStatus->lower();
    // As made, the label spans 0 to 7965 while Clear Log starts at 7260, so it runs 705 layout
    // units under the button; the text width ends TextGap pixels before the button.
    LblStatus->SetTextWidth(CmdClear->x() - LblStatus->x() - TextGap);

    m_progress = new ProgressFooter(this);
    m_progress->FollowStatus(LblStatus, CmdClear);
}

void FooterStrip::Follow(ConverterRun* run)
{
    m_progress->Attach(run);
}

void FooterStrip::Track(ConverterRun* run)
{
    m_progress->Track(run);
}
