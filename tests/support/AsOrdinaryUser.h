// Tests of folders that cannot be written: root writes everywhere, so as root
// such a test runs as nobody for a while; anyone else stays who they are.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrane::testing {

// The rest of the scope runs without root's power to write anywhere.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
        : dropped_(::geteuid() == 0 && ::seteuid(65534) == 0)
    {
    }
    ~AsOrdinaryUser()
    {
        if (dropped_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool dropped_;
};

} // namespace kestrane::testing
