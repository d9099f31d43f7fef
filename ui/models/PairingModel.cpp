/*
 * Chooses what the pairing window shows from the state and the time passed in. The cases are tried
 * in a fixed order: an invite, then a phone just paired, then a listening bridge, then the wait
 * for the bridge to start. The first that holds fills the model and returns, so an earlier case
 * hides the later ones.
 */
#include "ui/models/PairingModel.h"
#include "model/ThisComputer.h"

#include "ui/models/UiText.h"

using UiText::tr;

qint64 PairingModel::secondsLeft(qint64 expiresAtMillis, const QDateTime& now)
{
    // With 1500 ms left this gives 1, with 999 ms it gives 0, and 500 ms past the end also gives
    // 0.
    return (expiresAtMillis - now.toMSecsSinceEpoch()) / 1000; // integer division cuts toward zero
}

QString PairingModel::countdown(qint64 expiresAtMillis, const QDateTime& now)
{
    const qint64 left = secondsLeft(expiresAtMillis, now);
    // Covers zero and negative values, so the division below sees positive seconds: 125 gives
    // 2:05, with the seconds padded to two digits.
    if (left < 1)
        return tr("Code expired");
    return tr("Code expires in %1:%2 · works once").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
}

PairingModel PairingModel::build(const UiState& state, const QDateTime& now)
{
    PairingModel model;
    // Set before the cases, so the button is there in whichever phase is returned.
    model.newCode = {tr("New Code"), UiAction::of(UiAction::Kind::newCode)};
    // Comes before the paired phone, so a new code made after a pairing is shown. An invite still
    // in the state past its time stays in this phase, and only its countdown reads expired.
    if (state.invite) {
        model.phase = Phase::code;
        model.title = tr("Scan with Pallisor on your iPhone");
        model.url = state.invite->url();
        model.countdownText = countdown(state.invite->expiresAtMillis, now);
        model.caption = state.macName;
        return model;
    }
    if (state.lastPairedPhoneName) {
        model.phase = Phase::paired;
        model.title = tr("Paired with ") + *state.lastPairedPhoneName;
        if (state.accessibilityGranted) {
            model.primary =
                UiButton{tr("Done"), UiAction::of(UiAction::Kind::closeWindow, QStringLiteral("pair"))};
        } else {
            model.allowKeysReminder = true;
            model.caption = tr("One more thing: allow keys, so they can press shortcuts on %1.")
                                .arg(ThisComputer::name());
            model.primary = UiButton{tr("Allow Keys…"), UiAction::of(UiAction::Kind::requestAccessibility)};
        }
        // Both branches above have set primary, so it holds a value here.
        model.primary->primary = true;
        return model;
    }
    // A listening bridge without an invite had one withdrawn (it ran out, or another pairing view closed):
    // say so, and "New Code" makes another. Only a bridge that isn't listening yet is still starting.
    if (state.serverState.isListening()) {
        model.phase = Phase::expired;
        model.countdownText = tr("Code expired");
        return model;
    }
    model.phase = Phase::waiting;
    model.caption = tr("Waiting for the bridge to start…");
    return model;
}
