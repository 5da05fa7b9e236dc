// The paper size the system prefers, as libpaper reports it.
#pragma once

enum class SystemPaper {
    Letter,
    A4,
};

// The PAPERSIZE variable, else /etc/papersize (libpaper's
// systempapername); Letter when neither names a size, or names one other
// than A4.
SystemPaper QuerySystemPaper();
