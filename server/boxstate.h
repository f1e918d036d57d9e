// The box's one state: every write to its lines goes through here, and every look at them.
#ifndef FERROLINK_BOXSTATE_H
#define FERROLINK_BOXSTATE_H

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace ferrolink {

class InterfaceLibrary;

// What the server knows of the box it holds: the outputs and analog outputs
// last written to the interface (by the TCP client, the self-test,
// "Rücksetzen" or any other way in), and the inputs and analog inputs last
// looked at. Every writer and reader in the server goes through this object,
// so that no way in keeps a copy of its own and each sees what the others
// did; the ways in observe it through its signals, which are emitted only
// when a value changes.
//
// An interface library cannot read its outputs back: before the first write
// the outputs are unknown (no value). A write is recorded once the library's
// call returns; one that throws records nothing. The outputs are the eight
// lines, the low byte of the value written; an analog output is the value
// written to channel 1 or 2 (other channels are passed on, not recorded).
//
// Inputs are looked at when a reader asks, and every watch() interval while
// anyone watches. A look during which the library reports trouble (its
// RSAPI_ERROR says something) records nothing, so that a lost board's 0 is
// never shown as an input.
class BoxState : public QObject
{
    Q_OBJECT

public:
    static constexpr int AnalogChannels = 2; // channels 1 and 2

    explicit BoxState(InterfaceLibrary &library, QObject *parent = nullptr);

    InterfaceLibrary &library() { return m_library; }

    // The writes: DOUT and AOUT. Throw ferrolink::Error as the library does.
    void writeOutputs(int16_t value);
    void writeAnalogOutput(int16_t channel, int16_t value);
    // The reads: DIN and AIN, answering what the library answered. Throw
    // ferrolink::Error as the library does.
    int16_t readInputs();
    int16_t readAnalog(int16_t channel);
    // One look at every input: DIN, AIN(1), AIN(2). Never throws.
    void look();

    std::optional<uint8_t> outputs() const { return m_outputs; }
    // Channel 1 or 2.
    std::optional<int16_t> analogOutput(int channel) const;
    std::optional<int16_t> inputs() const { return m_inputs; }
    std::optional<int16_t> analog(int channel) const;
    // What stands in the way of the interface now ("" when nothing does).
    QString trouble() const { return m_trouble; }

    // The TCP client served now ("" when none), as its address.
    QString client() const { return m_client; }
    void setClient(const QString &peer);

    // What the box is, for people: "simulated", the Firmata setting, or the
    // library's file name.
    QString interfaceDescription() const { return m_description; }
    void setInterfaceDescription(const QString &description) { m_description = description; }

    // Looks at the inputs every `interval` ms on behalf of `watcher` until
    // unwatch(watcher); with several watchers, at the shortest interval.
    void watch(const QObject *watcher, int interval);
    void unwatch(const QObject *watcher);

signals:
    void outputsChanged(uint8_t value);
    void analogOutputChanged(int channel, int16_t value);
    void inputsChanged(int16_t value);
    void analogChanged(int channel, int16_t value);
    void clientChanged(const QString &peer);
    void troubleChanged(const QString &trouble);

private:
    bool noteTrouble();
    void recordInputs(int16_t value);
    void recordAnalog(int16_t channel, int16_t value);
    void restartWatch();

    InterfaceLibrary &m_library;
    std::optional<uint8_t> m_outputs;
    std::array<std::optional<int16_t>, AnalogChannels> m_analogOutputs;
    std::optional<int16_t> m_inputs;
    std::array<std::optional<int16_t>, AnalogChannels> m_analog;
    QString m_trouble;
    QString m_client;
    QString m_description;
    std::map<const QObject *, int> m_watchers;
    QTimer m_watchTimer;
};

} // namespace ferrolink

#endif
