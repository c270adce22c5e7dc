#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>

// Runs one command line as a hidden child whose stdout and stderr share one pipe,
// reads it in chunks of at most 256 bytes and raises ReceiveOutputs for each.
// Reused for successive runs; one child at a time.
class DOSOutputs : public QObject {
    Q_OBJECT
public:
    explicit DOSOutputs(QObject* parent = nullptr);
    ~DOSOutputs() override;

    QString CommandLine() const;
    void setCommandLine(const QString& DOSCommand);
    // Everything read in the last run that started a child.
    QString Outputs() const;

    // Runs the command line (the argument replaces it when not empty); returns when
    // the child has ended or was stopped, with the collected output.
    QString ExecuteCommand(const QString& CommandLine);
    // Kills the running child's process group and reaps it; nothing when idle.
    void CleanUp();

    bool IsRunning() const { return m_readPipe >= 0; }

signals:
    void ReceiveOutputs(QString& CommandOutputs);

private:
    QString m_commandLine;
    QString m_outputs;
    int m_readPipe = -1;
    int m_pid = -1;
};
