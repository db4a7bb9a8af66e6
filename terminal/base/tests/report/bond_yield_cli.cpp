// Reads bonds, one a line, and writes the yield (a fraction, "%.17g") the
// base-bond table's bisection finds for each, or "none": the other side of
// bond_yield_check.py. A line: price coeff lot_volume expiration face
// redemption year_base bond_type n, then n "date amount coupon" nkd rows,
// then m and m "date amount" repayments; dates are time values.
#include <cstdio>

#include "base/base_bond_table.h"

int main() {
    basebond::BondTerms b;
    long long expiration = 0, redemption = 0;
    while (std::scanf("%lf %lf %lf %lld %lf %lld %d %d", &b.price, &b.coeff, &b.lot_volume,
                      &expiration, &b.face, &redemption, &b.year_base, &b.bond_type) == 8) {
        b.expiration = expiration;
        b.redemption = redemption;
        b.nkd.clear();
        b.nominals.clear();
        int n = 0;
        if (std::scanf("%d", &n) != 1 || n < 0 || n > 1000) return 2;
        for (int i = 0; i < n; ++i) {
            long long date = 0;
            double amount = 0;
            int coupon = 0;
            if (std::scanf("%lld %lf %d", &date, &amount, &coupon) != 3) return 2;
            b.nkd.push_back({date, amount, coupon != 0});
        }
        if (std::scanf("%d", &n) != 1 || n < 0 || n > 1000) return 2;
        for (int i = 0; i < n; ++i) {
            long long date = 0;
            double amount = 0;
            if (std::scanf("%lld %lf", &date, &amount) != 2) return 2;
            b.nominals.push_back({date, amount, false});
        }
        const auto rate = basebond::SolveRate(b);
        if (rate)
            std::printf("%.17g\n", *rate);
        else
            std::printf("none\n");
    }
    return 0;
}
