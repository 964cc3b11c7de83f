#pragma once

// What the program knows about its own start: the folder it was started in (where its data
// files and folders lie) and whether the start-up sequence has run to its end. The main window
// runs that sequence; the other parts read the outcome here.

#include <QObject>
#include <QString>

class StartContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartContext)

public:
    explicit StartContext(QString startDir, QObject *parent = nullptr);

    const QString &startDir() const { return m_startDir; }
    // True once the start-up sequence has run to its end; a failed step leaves it false.
    bool started() const { return m_started; }
    void setStarted(bool started);

signals:
    void startedChanged(bool started);

private:
    QString m_startDir;
    bool m_started = false;
};
