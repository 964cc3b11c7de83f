#pragma once

// Texts for the numbers the CAPI stack reports: Info and Reason values, CIP values, and what is
// missing when no CAPI driver can be used.

#include <QString>

// Text of a CAPI Info or Reason value: "OK" for 0, otherwise the text (or "unknown error")
// followed by " ($XXXX)" with the code in four upper-case hexadecimal digits.
QString CapiInfoText(quint16 code);

// Text of a CIP value, or the empty string for values without one.
QString CipValueText(quint16 cip);

// What is missing when registering with CAPI failed with error (0x9000 + the driver binding
// state, or a CAPI Info value): the library itself (state 2, it could not be loaded), or an ISDN
// adapter or CAPI server behind it. For the latter the text says whether the library found a
// configuration: it reads userFile when that can be opened, else systemFile.
QString CapiMissingText(quint32 error, const QString &userFile, const QString &systemFile);
// The same with the files the library reads: $HOME/.capi20rc, else /etc/capi20.conf.
QString CapiMissingText(quint32 error);
