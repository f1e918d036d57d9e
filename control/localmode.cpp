// A Link's local mode: the interface library on this PC, and the fallback to a server.
#include "localmode.h"

#include "error.h"
#include "linktrouble.h"

#include <QString>

#include <exception>

namespace ferrolink {

namespace {

// Stands for an error that carries no number of ours.
constexpr int UnnumberedError = -1;

bool isLibraryFailure(int number)
{
    return number == Error::CannotLoadLibrary || number == Error::FileNotFound
        || number == Error::EntryPointNotFound || number == Error::BadInterfaceSetting;
}

} // namespace

LocalMode::LocalMode(LinkTrouble &trouble, std::function<bool()> fallBack)
    : m_trouble(trouble), m_fallBack(std::move(fallBack))
{
}

LocalMode::Outcome LocalMode::attempt(const std::function<void()> &step)
{
    const QString file = QString::fromStdString(library->fileName());
    int number = 0;
    QString text;
    try {
        step();
        const std::string trouble = library->lastError();
        if (trouble.empty())
            return Outcome::Done;
        m_trouble.fail(Link::Failure::Library,
                       QStringLiteral("the interface library %1: %2")
                           .arg(file, QString::fromStdString(trouble)));
        return Outcome::Failed;
    } catch (const Error &error) {
        number = error.number();
        text = QString::fromStdString(error.describe());
    } catch (const std::exception &error) {
        number = UnnumberedError;
        text = QString::fromLocal8Bit(error.what());
    }
    record(file, number, text);
    if (number != Error::CannotLoadLibrary || !fallbackEnabled)
        return Outcome::Failed;
    if (!m_fallBack())
        return Outcome::Failed;
    // The fallback's own trouble does not hide why it came.
    record(file, number, text);
    return Outcome::FellBack;
}

void LocalMode::record(const QString &file, int number, const QString &text)
{
    // A refused setting's text names the setting or the library that
    // refused it already.
    if (number == Error::BadInterfaceSetting) {
        m_trouble.fail(Link::Failure::Library, text, number);
        return;
    }
    m_trouble.fail(isLibraryFailure(number) ? Link::Failure::Library : Link::Failure::Other,
                   QStringLiteral("the interface library %1: %2").arg(file, text), number);
}

std::optional<qint16> LocalMode::look(qint16 channel)
{
    try {
        const qint16 value = channel == 0 ? library->DIN() : library->AIN(channel);
        if (!library->lastError().empty())
            return std::nullopt;
        return value;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace ferrolink
