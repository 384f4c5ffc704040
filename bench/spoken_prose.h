#pragma once
// The text the speech benchmarks read: one paragraph, or that paragraph over and over.
#include <QString>

namespace bench {

// About 1,000 characters of the kind of text read aloud: dates, times, amounts, units,
// ordinals, a phone number, an address, a reference number, a roman numeral.
inline QString spokenProse()
{
    return QString::fromUtf8(
        "On March 5, 2024 the council met at 10:30 am to review the budget of $1,250,000 for the new "
        "library. The 3rd floor will hold 12,500 books; the roof adds 250 m2 of "
        "panels rated at 5 kW each. Members asked why costs rose 18% since 2019, when the first plan "
        "listed only $850k. The architect replied that steel prices climbed from $620 to $1,040 per "
        "ton between 12/01/2021 and 2023-06-30, and that the site needed 1.5 meters of extra "
        "foundation. Work starts on Monday, April 8th at 7:00 and lasts 14 months, "
        "like the 1990s wing. Questions go to the office at 202-555-0143 or to "
        "planning@city.example.org before 5 pm. Reference No. 4471 covers the permit; see ISBN "
        "978-0-306. The opening event is planned for 6:30 pm on 2025-09-12 with "
        "300 guests, a 25-minute talk and a 4K screening of King Henry VIII. Parking costs $2.50 per "
        "hour. Temperatures of -3°C are expected in January, "
        "so heating (60 kW) runs 6:00 to 22:00. Children under 12 enter free; adults pay "
        "€8.50 or £7. Follow #CityLibrary for news, and/or call 1-800-555-0199 for tickets.");
}

// The paragraph repeated, a space between, until the text holds at least `size` characters.
inline QString spokenProseOfAtLeast(qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += spokenProse() + u' ';
    return text;
}

} // namespace bench
