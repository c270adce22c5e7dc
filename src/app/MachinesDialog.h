#pragma once

#include <QDialog>
#include <QList>

#include "MachineList.h"

class QLabel;
class QTableWidget;

// "Machines…": the logins a machine run may use, one a row with its optional ffmpeg
// path; "this machine" is an entry of its own. OK takes the list only when every
// login is one GNU parallel's --sshlogin reads as meant, and says why otherwise.
class MachinesDialog : public QDialog {
    Q_OBJECT
public:
    explicit MachinesDialog(const QList<Machine>& machines, QWidget* parent = nullptr);

    QList<Machine> Machines() const;
    void AddRow(const Machine& machine);

    void accept() override;

private:
    QTableWidget* m_table;
    QLabel* m_problem;
};
