/*
 * Lets the user edit a list of machine logins, each with an optional ffmpeg path, in a two-column
 * table. The constructor turns the given list into rows, and from then on the table alone holds
 * the state. Machines() builds a new list from the cells whenever it is called, so it reflects the
 * edits even if the dialog was cancelled. OK goes through accept, which checks that same list and
 * keeps the dialog open with a message while there is a problem.
 */
#include "MachinesDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

MachinesDialog::MachinesDialog(const QList<Machine>& machines, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MachinesDialog"));
    setWindowTitle(QStringLiteral("Machines - Trelvano"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Logins as GNU parallel's --sshlogin takes them: [N/][user@]host, N being the jobs at once "
                       "there. Each needs key login (ssh-copy-id), a known host key, rsync, and ffmpeg on its PATH "
                       "or at the path given."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("tblMachines"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Login"), QStringLiteral("ffmpeg (empty: from its PATH)")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 220);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add login"), this);
    add->setObjectName(QStringLiteral("cmdAddLogin"));
    auto* here = new QPushButton(QStringLiteral("Add this machine"), this);
    here->setObjectName(QStringLiteral("cmdAddThisMachine"));
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("cmdRemoveLogin"));
    for (QPushButton* b : {add, here, remove}) {
        // A push button in a dialog is auto-default unless told otherwise, and Enter could then
        // add or remove a row instead of confirming.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblMachinesProblem"));
    m_problem->setWordWrap(true);
    // The message may repeat typed text, which must not be taken for rich text.
    m_problem->setTextFormat(Qt::PlainText);
    // A long login is cut, never the dialog widened to it.
    m_problem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_problem);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &MachinesDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &MachinesDialog::reject);
    // AddRow appends, so the new row is the last one; its login cell opens for typing at once.
    connect(add, &QPushButton::clicked, this, [this] {
        AddRow({});
        m_table->editItem(m_table->item(m_table->rowCount() - 1, 0));
    });
    connect(here, &QPushButton::clicked, this, [this] { AddRow({MachineList::ThisLogin, {}}); });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no cell is current. Only the current row goes, even if several
        // are selected.
        const int row = m_table->currentRow();
        if (row >= 0)
            m_table->removeRow(row);
    });
    for (const Machine& machine : machines)
        AddRow(machine);
    resize(560, 320);
}

void MachinesDialog::AddRow(const Machine& machine)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Both cells get an item, even an empty one, since the add button's editItem needs one to
    // open. The table owns the items.
    m_table->setItem(row, 0, new QTableWidgetItem(machine.login.isEmpty() ? QString() : machine.Display()));
    m_table->setItem(row, 1, new QTableWidgetItem(machine.ffmpeg));
}

QList<Machine> MachinesDialog::Machines() const
{
    QList<Machine> machines;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString login = m_table->item(row, 0) ? m_table->item(row, 0)->text().trimmed() : QString();
        const QString ffmpeg = m_table->item(row, 1) ? m_table->item(row, 1)->text().trimmed() : QString();
        // A row added but left blank is ignored. One with only an ffmpeg path is kept, so that
        // accept passes it on to the check rather than dropping it silently.
        if (login.isEmpty() && ffmpeg.isEmpty())
            continue;
        machines.append({MachineList::NormalLogin(login), ffmpeg});
    }
    return machines;
}

void MachinesDialog::accept()
{
    const QList<Machine> machines = Machines();
    // An empty list is accepted without a check, so all machines can be removed.
    const QString problem = machines.isEmpty() ? QString() : MachineList::Problem(machines);
    if (!problem.isEmpty()) {
        m_problem->setText(problem);
        // Returning without calling the base class leaves the dialog open with its rows intact,
        // ready to be corrected.
        return;
    }
    QDialog::accept();
}
