// ascii_profile.h - a read of text values through the object access
// library's process-wide profile, which leaves the profile as it found it.
#ifndef QUORVEL_ASCII_PROFILE_H
#define QUORVEL_ASCII_PROFILE_H

#include "kyl.h"

// While one lives, both destination formats of Ky_profile are ASCII; when
// it goes they are as before.  A view that reads text values (a plot, a
// qube's spectrum) must not change what the next opener's read returns:
// openers are not alone in reading through the profile.
class AsciiProfile {
public:
    AsciiProfile() : saved_(Ky_profile)
    {
        Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
        Ky_profile.dst_format_for_binary_src = KY_ASCII_INTERCHANGE_FORMAT;
    }
    ~AsciiProfile()
    {
        Ky_profile.dst_format_for_ASCII_src = saved_.dst_format_for_ASCII_src;
        Ky_profile.dst_format_for_binary_src = saved_.dst_format_for_binary_src;
    }
    AsciiProfile(const AsciiProfile&) = delete;
    AsciiProfile& operator=(const AsciiProfile&) = delete;

private:
    ky_profile saved_;
};

#endif
