#pragma once

// The configured values while the program runs. The settings file fills it at start-up and is
// written from it at the end; every window that edits a value writes it here at the moment the
// user changes the control, so that every reader sees what the windows show.

#include <QObject>
#include <QStringList>

#include <utility>

#include "settings/settings_file.h"

class LiveSettings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveSettings)

public:
    explicit LiveSettings(QObject *parent = nullptr) : QObject(parent) {}

    const ConfigSettings &values() const { return m_values; }

    // Changes one value; announced only when it differs.
    template <typename T, typename V> void set(T ConfigSettings::*key, V &&value)
    {
        if (m_values.*key == value)
            return;
        m_values.*key = std::forward<V>(value);
        emit changed();
    }

    // Changes several values together (change edits a copy); announced once when any differs.
    template <typename F> void update(F &&change)
    {
        ConfigSettings next = m_values;
        change(next);
        if (next == m_values)
            return;
        m_values = std::move(next);
        emit changed();
    }

    // Replaces every value (the settings file read at start-up). Windows fill their controls
    // from loaded() in the order they connected to it.
    void load(const ConfigSettings &values);

    // Whether any value differs from what was loaded or last saved: a file that was only read
    // is not written again.
    bool unsaved() const { return m_values != m_saved; }
    void markSaved() { m_saved = m_values; }

    // The SMS gateways, one "SMSProvider.txt" line each; the edtGateway value indexes them.
    void setGatewayList(const QStringList &lines);
    const QStringList &gatewayList() const { return m_gatewayList; }
    // The chosen gateway's line ("" when none is chosen).
    QString chosenGatewayLine() const;

signals:
    void changed();
    void loaded();
    void gatewayListChanged();

private:
    ConfigSettings m_values;
    ConfigSettings m_saved;
    QStringList m_gatewayList;
};
