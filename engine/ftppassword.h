#pragma once

#include <QByteArray>

// The rule that turns a stored FTP password into the one sent at log-in. Set files and
// version lines hold a password either plain or scrambled (modSettings::ScramblePassword);
// a stored text that holds none of the ordinary characters is taken to be scrambled and
// is unscrambled before it is sent.
namespace ftppassword {

// The ordinary characters: the 26 letters in either case, the 10 digits and 27 ASCII
// punctuation marks (the printable ones from "!" to "_" that are not letters or digits).
bool HoldsOrdinaryCharacter(const QByteArray& password);

// The password to log in with: stored itself when it holds an ordinary character, else
// its unscrambled form.
QByteArray LoginPassword(const QByteArray& stored);

} // namespace ftppassword
