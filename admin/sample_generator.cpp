/*
 * Generates a sample of directory rows for a fictional city, each with a name or organisation, a
 * phone, a street, a house and a flat, all driven by a seed. A shared Vocabulary of names,
 * surnames and organisation words, and a street list built once with a fixed seed, feed
 * SampleGenerator. Its next() picks a street by weight, builds a person or organisation row, and
 * gives it a phone number by permuting a running counter with a key derived from the seed. Now and
 * then a partner row with the same phone and address is queued and emitted some rows later, which
 * spreads the rows of one household or organisation apart.
 */
#include "sample_generator.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace admin {

// Adds a fixed odd increment to the state, then scrambles the result with two xor-shift-multiply
// steps. Consecutive states that differ only by a constant therefore give unrelated outputs, and
// one starting state always yields the same sequence.
std::uint64_t Random::next() {
    // splitmix64
    m_state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Splits a space-separated literal into words; runs of spaces produce no empty entries.
QStringList words(const char16_t* text) {
    return QString::fromUtf16(text).split(u' ', Qt::SkipEmptyParts);
}

// Returns true if s ends with any of the given endings, and false for an empty list.
bool endsWithAny(const QString& s, std::initializer_list<const char16_t*> endings) {
    for (const char16_t* e : endings)
        if (s.endsWith(QString::fromUtf16(e)))
            return true;
    return false;
}

// Surnames are kept in the masculine form; the feminine and the genitive (for street names) follow
// the usual endings, and surnames like "Шевченко" or "Черных" do not change.
QString feminineSurname(const QString& s) {
    // For example, Иванов becomes Иванова and Ильин becomes Ильина.
    if (endsWithAny(s, {u"ов", u"ев", u"ёв", u"ин", u"ын"}))
        return s + u'а';
    // Adjective-like surnames swap their two-letter ending, so Толстой becomes Толстая and
    // Островский becomes Островская.
    if (endsWithAny(s, {u"ий", u"ый", u"ой"}))
        return s.chopped(2) + u"ая";
    return s;
}

QString genitiveSurname(const QString& s) {
    // Surnames in ич also take а, so Гуревич becomes Гуревича; Шевченко and Черных fall through
    // unchanged.
    if (endsWithAny(s, {u"ов", u"ев", u"ёв", u"ин", u"ын", u"ич"}))
        return s + u'а';
    // For example, Троицкий becomes Троицкого and Толстой becomes Толстого.
    if (endsWithAny(s, {u"ий", u"ый", u"ой"}))
        return s.chopped(2) + u"ого";
    return s;
}

// The stem a patronymic is built on: "Иванов" + "ич" / "на".
QString patronymicStem(const QString& name) {
    // Names whose stem changes irregularly; the map is built once, on the first call.
    static const QHash<QString, QString> exceptions{
        {QStringLiteral("Пётр"), QStringLiteral("Петров")},
        {QStringLiteral("Павел"), QStringLiteral("Павлов")},
        {QStringLiteral("Лев"), QStringLiteral("Львов")},
        {QStringLiteral("Михаил"), QStringLiteral("Михайлов")},
        {QStringLiteral("Дмитрий"), QStringLiteral("Дмитриев")},
        {QStringLiteral("Георгий"), QStringLiteral("Георгиев")},
    };
    if (const auto it = exceptions.constFind(name); it != exceptions.constEnd())
        return *it;
    // For example, Василий becomes Васильев, which gives Васильевич.
    if (name.endsWith(u"ий"))
        return name.chopped(2) + u"ьев";
    // For example, Андрей becomes Андреев and Игорь becomes Игорев.
    if (name.endsWith(u'й') || name.endsWith(u'ь'))
        return name.chopped(1) + u"ев";
    // Any other name just gains ов, so Иван becomes Иванов and Артём becomes Артёмов.
    return name + u"ов";
}

// Word lists shared by every generator; they are built once through vocabulary() and only read
// after that.
struct Vocabulary {
    QStringList maleNames;
    // Kept parallel to maleNames: index i holds the patronymic derived from maleNames[i], and
    // person() relies on this when it picks a father index.
    QStringList malePatronymics;
    QStringList femalePatronymics;
    QStringList femaleNames;
    QStringList surnames; // masculine forms
    QStringList orgWords;
    QStringList orgPrefixes;
    QStringList orgSuffixes;
    QStringList municipal;
    QStringList cityBodies;
    // organisation() splits each entry at the bar and draws a number from 1 up to the bound after
    // it.
    QStringList numbered;
    QStringList premises;
    QStringList departments;

    Vocabulary() {
        maleNames =
            words(u"Александр Алексей Анатолий Андрей Антон Артём Борис Вадим Валентин Валерий Василий "
                  u"Виктор Виталий Владимир Владислав Геннадий Георгий Григорий Денис Дмитрий Евгений "
                  u"Егор Иван Игорь Илья Кирилл Константин Леонид Лев Максим Михаил Никита Николай Олег "
                  u"Павел Пётр Роман Семён Сергей Станислав Степан Фёдор Юрий Ярослав");
        femaleNames =
            words(u"Александра Алёна Алла Анастасия Анна Валентина Валерия Вера Галина Дарья Евгения "
                  u"Екатерина Елена Елизавета Жанна Зинаида Зоя Инна Ирина Карина Кира Клавдия Ксения "
                  u"Лариса Лидия Любовь Людмила Маргарита Марина Мария Надежда Наталья Нина Оксана "
                  u"Ольга Полина Раиса Светлана Софья Тамара Татьяна Юлия Яна");
        // Patronymics are derived from maleNames, so both patronymic lists stay aligned with it by
        // index; Илья and Никита end in а and need their own forms.
        for (const QString& name : std::as_const(maleNames)) {
            if (name == u"Илья") {
                malePatronymics.append(QStringLiteral("Ильич"));
                femalePatronymics.append(QStringLiteral("Ильинична"));
            } else if (name == u"Никита") {
                malePatronymics.append(QStringLiteral("Никитич"));
                femalePatronymics.append(QStringLiteral("Никитична"));
            } else {
                const QString stem = patronymicStem(name);
                malePatronymics.append(stem + u"ич");
                femalePatronymics.append(stem + u"на");
            }
        }
        surnames =
            words(u"Иванов Петров Сергеев Николаев Алексеев Андреев Васильев Фёдоров Семёнов Павлов "
                  u"Михайлов Дмитриев Александров Антонов Борисов Егоров Максимов Романов Степанов "
                  u"Григорьев Кириллов Денисов Юрьев Львов Тимофеев Яковлев Артёмов Смирнов Кузнецов Попов "
                  u"Соколов Лебедев Козлов Новиков Морозов Волков Соловьёв "
                  u"Зайцев Голубев Виноградов Богданов Воробьёв Беляев Тарасов Белов Комаров Орлов "
                  u"Киселёв Макаров Ковалёв Ильин Гусев Титов Кузьмин Баранов Куликов Сорокин Захаров "
                  u"Королёв Пономарёв Лазарев Медведев Никитин Соболев Поляков Цветков Жуков Фролов "
                  u"Журавлёв Крылов Сидоров Осипов Калинин Марков Миронов Громов Фомин Мельников "
                  u"Колесников Карпов Власов Тихонов Котов Быков Чернов Галкин Некрасов Жданов Дроздов "
                  u"Сёмин Капустин Горбачёв Прохоров Зимин Шубин Гришин Щукин Лапин Рогов Шилов Ершов "
                  u"Гончаров Кравцов Ткачёв Бондарев Лукин Савин Пушкарёв Суворов Панов Рыбаков "
                  u"Ковальский Вишневский Островский Покровский Троицкий Яблонский Жуковский Толстой "
                  u"Заречный Шевченко Ткаченко Бондаренко Коваленко Кравченко Черных Белых Седых "
                  u"Долгих Гуревич");
        // Leaves each surname only once in the list.
        surnames.removeDuplicates();

        orgWords = words(u"Ромашка Берёзка Рассвет Заря Восход Радуга Луч Парус Уют Визит Каскад Гранит "
                         u"Меридиан Альянс Вектор Фортуна Орион Колос Кристалл Сфера Импульс Горизонт Спектр "
                         u"Эталон Надежда Ласточка Огонёк Союз Прогресс");
        orgPrefixes =
            words(u"Вельград Строй Тех Агро Энерго Авто Мед Лес Хлеб Пром Газ Теле Инфо Нефте Металл "
                  u"Тепло Водо Жил Торг");
        orgSuffixes = words(u"сервис торг строй пром снаб транс комплект инвест маш монтаж энерго ресурс");
        municipal = words(u"Вельградводоканал Вельградтеплосеть Горсвет Горэлектротранс Спецавтохозяйство "
                          u"Зеленстрой Жилсервис Вельградпассажиравтотранс");
        cityBodies = {
            QStringLiteral("АО \"Вельградэнерго\""),    QStringLiteral("АО \"Вельградгаз\""),
            QStringLiteral("ПАО \"Вельградтелеком\""),  QStringLiteral("администрация города Вельграда"),
            QStringLiteral("городская дума Вельграда"), QStringLiteral("ГУП \"Вельградавтодор\"")};
        // "name|largest number"
        numbered = words(u"школа|60 гимназия|8 детский_сад|120 поликлиника|12 больница|6 аптека|80 "
                         u"библиотека|25 отделение_связи|40 ЖЭУ|30 отдел_полиции|9 пожарная_часть|7");
        premises = words(u"магазин кафе парикмахерская ателье салон столовая ресторан гостиница");
        departments =
            words(u"приёмная бухгалтерия отдел_кадров диспетчерская директор касса справочная вахта");
        // Underscores keep multi-word entries together while words() splits on spaces; they become
        // spaces only after the split.
        for (QStringList* list : {&numbered, &departments})
            for (QString& s : *list)
                s.replace(u'_', u' ');
    }
};

// Built on first use and shared; in C++11 and later, a function-local static is initialised only
// once, even when several threads call at the same time.
const Vocabulary& vocabulary() {
    static const Vocabulary v;
    return v;
}

// Street names: adjectives agree with the kind of street, genitive nouns and surnames do not.
enum class Gender { Feminine, Masculine, Neuter };

struct Adjective {
    QString stem;
    char type; // ' ' "-ый", '*' "-ой", '~' "-ий/-яя/-ее", '^' "-ий/-ая/-ое"
    // Builds the ending that agrees with the street kind. For example, Садов with the default type
    // gives Садовая for ул., Садовый for пер. and Садовое for шос.; Верхн with '~' gives Верхняя,
    // Верхний and Верхнее.
    QString form(Gender g) const {
        switch (type) {
        case '*':
            return stem + (g == Gender::Feminine ? u"ая" : g == Gender::Masculine ? u"ой" : u"ое");
        case '~':
            return stem + (g == Gender::Feminine ? u"яя" : g == Gender::Masculine ? u"ий" : u"ее");
        case '^':
            return stem + (g == Gender::Feminine ? u"ая" : g == Gender::Masculine ? u"ий" : u"ое");
        default:
            return stem + (g == Gender::Feminine ? u"ая" : g == Gender::Masculine ? u"ый" : u"ое");
        }
    }
};

// Every adjective form, noun and genitive surname becomes a candidate name for each street kind.
// The candidates are shuffled within three tiers, and names are taken tier by tier until the
// kind's quota is filled, each with a random weight.
std::vector<Street> buildStreets() {
    std::vector<Adjective> adjectives;
    for (QString w :
         words(u"Садов Лесн* Речн Центральн Школьн Полев* Солнечн Зелён Берёзов Озёрн Лугов* "
               u"Вишнёв Яблонев Рябинов Липов Кленов Соснов Дубов Кедров Тополин Цветочн Мирн "
               u"Светл Молодёжн Спортивн Парков Северн Южн Восточн Западн Набережн Нагорн Подгорн "
               u"Овражн Прудов* Мостов* Кирпичн Торгов Рыночн Базарн Соборн Крепостн Почтов "
               u"Вокзальн Фабричн Трудов* Песчан Каменн Ключев* Родников Берегов* Заводск* "
               u"Городск* Слободск* Верхн~ Нижн~ Средн~ Дальн~ Летн~ Осенн~ Советск^ Октябрьск^ "
               u"Пролетарск^ Первомайск^ Вельградск^ Московск^ Уральск^ Сибирск^ Волжск^")) {
        // A trailing marker selects the ending pattern and is stripped off; unmarked stems take
        // the default -ый endings.
        char type = ' ';
        if (w.endsWith(u'*') || w.endsWith(u'~') || w.endsWith(u'^')) {
            type = char(w.back().unicode());
            w.chop(1);
        }
        adjectives.push_back({w, type});
    }
    const QStringList nouns = words(u"Мира Победы Свободы Труда Дружбы Юности Строителей Энтузиастов "
                                    u"Металлургов Космонавтов Пионеров Коммунаров Декабристов Связистов "
                                    u"Железнодорожников Партизан Геологов Машиностроителей Ветеранов");
    const QStringList titles = words(u"Маршала Академика Генерала Адмирала Профессора Героя Лётчика "
                                     u"Космонавта Писателя Художника Композитора Доктора");
    const QStringList femaleModifiers = words(u"1-я 2-я 3-я Малая Большая Новая Старая");
    const QStringList maleModifiers = words(u"1-й 2-й 3-й Малый Большой Новый Старый");
    const QStringList neuterModifiers = words(u"Новое Старое");

    // quota is how many streets of this kind to produce. surnames allows streets named after
    // people, and titled also adds title-prefixed names. privateShare is the chance that a street
    // gets private houses.
    struct Kind {
        const char16_t* name;
        Gender gender;
        int quota;
        bool surnames;
        bool titled;
        double privateShare;
    };
    // The quotas total at most 1500 streets; a kind produces fewer if it runs out of names of 30
    // characters or less.
    const std::array<Kind, 6> kinds{{{u"ул.", Gender::Feminine, 860, true, true, 0.12},
                                     {u"пер.", Gender::Masculine, 330, true, false, 0.6},
                                     {u"пр.", Gender::Masculine, 140, true, true, 0.05},
                                     {u"бул.", Gender::Masculine, 60, true, false, 0.0},
                                     {u"пл.", Gender::Feminine, 60, true, false, 0.0},
                                     {u"шос.", Gender::Neuter, 50, false, false, 0.5}}};

    // The layout of the city does not depend on the sample's seed.
    Random random(0x56656C67726164ull);
    std::vector<Street> streets;
    const Vocabulary& v = vocabulary();
    for (const Kind& kind : kinds) {
        // Plain names first, then numbered and "Малая/Большая" ones, then "Маршала ..." and the like.
        std::array<QStringList, 3> tiers;
        // Modifiers agree with the kind's gender, so ул. takes 1-я and Малая, while пер. takes 1-й
        // and Малый.
        const QStringList& modifiers = kind.gender == Gender::Feminine    ? femaleModifiers
                                       : kind.gender == Gender::Masculine ? maleModifiers
                                                                          : neuterModifiers;
        for (const Adjective& a : adjectives) {
            const QString form = a.form(kind.gender);
            tiers[0].append(form);
            // Adjectives of type '~' are left out of tier 1, so they never get a number or a
            // Малая/Большая prefix.
            if (a.type != '~')
                for (const QString& m : modifiers)
                    tiers[1].append(m + u' ' + form);
        }
        // Genitive nouns do not change with gender and join the plain tier as they are.
        tiers[0] += nouns;
        if (kind.surnames) {
            for (const QString& s : v.surnames) {
                const QString g = genitiveSurname(s);
                tiers[0].append(g);
                // Title-prefixed names go into the last tier, so they are used only when the first
                // two tiers leave quota unfilled.
                if (kind.titled)
                    for (const QString& t : titles)
                        tiers[2].append(t + u' ' + g);
            }
        }
        int left = kind.quota;
        for (QStringList& tier : tiers) {
            tier.removeDuplicates();
            // A Fisher–Yates shuffle driven by the fixed-seed generator, so the chosen streets are
            // the same on every run whatever the sample's seed.
            for (qsizetype i = tier.size() - 1; i > 0; --i)
                tier.swapItemsAt(i, qsizetype(random.below(std::uint32_t(i + 1))));
            for (const QString& name : std::as_const(tier)) {
                if (left == 0)
                    break;
                if (name.size() > 30)
                    continue;
                const bool privateHouses = random.chance(kind.privateShare);
                // Streets with private houses get weight 1 or 2 and others get 1 to 6; the weight
                // sets how often next() places rows on that street.
                const int weight = privateHouses ? 1 + int(random.below(2)) : 1 + int(random.below(6));
                streets.push_back({QString::fromUtf16(kind.name), name, weight, privateHouses});
                --left;
            }
        }
    }
    return streets;
}

// A keyed permutation of [0, space): every row gets a number of its own, in no visible order.
constexpr std::uint32_t kSixDigit = 800'000;                  // 200000..999999
// A permuted value n below kSixDigit becomes 200000 + n, and the rest become 2000000 + (n −
// kSixDigit). Both spaces fit inside the 24 bits the permutation works on.
constexpr std::uint32_t kNumberSpace = kSixDigit + 8'000'000; // and 2000000..9999999
// Rows beyond kNumberSpace (samples of a region rather than a city) take 8-digit numbers.
constexpr std::uint32_t kEightDigitSpace = 12'000'000; // 10000000..21999999

// The Feistel network is a bijection on 24-bit values. Applying it repeatedly from an index below
// space therefore always comes back inside the space, and distinct indexes give distinct results.
std::uint32_t permuteNumber(std::uint32_t index, std::uint64_t key, std::uint32_t space = kNumberSpace) {
    std::uint32_t x = index;
    do {
        // A four-round Feistel network on 24 bits, walked until it lands inside the space.
        std::uint32_t left = x >> 12;
        std::uint32_t right = x & 0xFFF;
        for (std::uint64_t round = 0; round < 4; ++round) {
            Random mix(key ^ (std::uint64_t(right) << 8) ^ round);
            const std::uint32_t f = std::uint32_t(mix.next()) & 0xFFF;
            // Each round swaps the halves and xors one of them with a function of the other, which
            // keeps the round invertible whatever f returns.
            const std::uint32_t nextRight = left ^ f;
            left = right;
            right = nextRight;
        }
        x = (left << 12) | right;
    } while (x >= space);
    return x;
}

} // namespace

// Built once and shared; each SampleGenerator builds its cumulative weights in the same order as
// this list.
const std::vector<Street>& velgradStreets() {
    static const std::vector<Street> streets = buildStreets();
    return streets;
}

// The row count is clamped to the range 0 to kMaxRows. The number key comes from the complemented
// seed, which seeds a separate stream from the row generator's.
SampleGenerator::SampleGenerator(std::int64_t rows, std::uint64_t seed)
    : m_rows(std::clamp<std::int64_t>(rows, 0, kMaxRows))
    , m_random(seed)
    , m_key(Random(~seed).next()) {
    m_random.next();
    int total = 0;
    // Running totals of the street weights. For example, weights 3, 1 and 5 give 3, 4 and 9;
    // next() draws from [0, 9), and upper_bound sends 0–2 to the first street, 3 to the second and
    // 4–8 to the third.
    for (const Street& s : velgradStreets())
        m_streetCumulative.push_back(total += s.weight);
}

// Indexes below kNumberSpace give six- or seven-digit numbers. Higher indexes give eight-digit
// numbers from 10000000, permuted with a different key. Distinct indexes always give distinct
// numbers.
QString SampleGenerator::phoneNumber(std::uint32_t index) const {
    if (index >= kNumberSpace)
        return QString::number(10'000'000 + permuteNumber(index - kNumberSpace, ~m_key, kEightDigitSpace));
    const std::uint32_t n = permuteNumber(index, m_key);
    return n < kSixDigit ? QString::number(200'000 + n) : QString::number(2'000'000 + (n - kSixDigit));
}

QString SampleGenerator::house(bool privateHouse) {
    // Mostly low numbers; private houses have neither building parts nor many numbers.
    const int number = 1 + int(m_random.below(m_random.chance(0.8) ? 60 : privateHouse ? 150 : 199));
    QString s = QString::number(number);
    // 9% of houses get a letter а, б or в; another 7% of non-private houses get a building part к1
    // to к3.
    const std::uint32_t r = m_random.below(100);
    if (r < 9)
        s += QString(QChar(u"абв"[m_random.below(3)]));
    else if (r < 16 && !privateHouse)
        s += u'к' + QString::number(1 + m_random.below(3));
    return s;
}

// A null street leaves the address empty; about 0.4% of placed rows get a street but no house.
void SampleGenerator::placeAt(SampleRecord& r, const Street* street, bool withApartment) {
    if (!street)
        return;
    r.idUl = street->kind;
    r.ul = street->name;
    if (m_random.chance(0.004))
        return; // the house is not known
    r.dom = house(street->privateHouses);
    if (withApartment && !street->privateHouses && m_random.chance(0.95))
        r.kv = QString::number(1 + m_random.below(20 + m_random.below(280)));
}

// When familyOf is given, the surname is forced and a name is always produced. Otherwise about
// 0.3% of persons get no name, only an address.
SampleRecord SampleGenerator::person(const Street* street, const QString* familyOf) {
    const Vocabulary& v = vocabulary();
    SampleRecord r;
    if (familyOf || !m_random.chance(0.003)) {
        const bool female = m_random.chance(0.52);
        const QString& surname = familyOf ? *familyOf : m_random.pick(v.surnames);
        // Remembered so that partnerOf() can give a second person the same family.
        m_lastFamily = surname;
        const QString& first = m_random.pick(female ? v.femaleNames : v.maleNames);
        // A random index into maleNames stands for the father; because the patronymic lists are
        // aligned with maleNames, the same index gives the matching patronymic.
        const auto father = m_random.below(std::uint32_t(v.maleNames.size()));
        const QString& patronymic = female ? v.femalePatronymics[father] : v.malePatronymics[father];
        const QString family = female ? feminineSurname(surname) : surname;
        // Name formats: 55% full name, 33% with initials, 6% surname and first name, and 6%
        // surname with first initial.
        const std::uint32_t form = m_random.below(100);
        if (form < 55)
            r.fio = family + u' ' + first + u' ' + patronymic;
        else if (form < 88)
            r.fio = family + u' ' + first.front() + u'.' + patronymic.front() + u'.';
        else if (form < 94)
            r.fio = family + u' ' + first;
        else
            r.fio = family + u' ' + first.front() + u'.';
    }
    placeAt(r, street, true);
    return r;
}

SampleRecord SampleGenerator::organisation(const Street* street) {
    const Vocabulary& v = vocabulary();
    auto quoted = [](const QString& s) -> QString {
        return u'"' + s + u'"';
    };
    // A brand is either a single word or a prefix glued to a suffix; pairs that match when case is
    // ignored, such as Торг and торг, are drawn again.
    auto brand = [&]() -> QString {
        if (m_random.chance(0.45))
            return m_random.pick(v.orgWords);
        QString prefix;
        QString suffix;
        do {
            prefix = m_random.pick(v.orgPrefixes);
            suffix = m_random.pick(v.orgSuffixes);
        } while (prefix.compare(suffix, Qt::CaseInsensitive) == 0);
        return prefix + suffix;
    };
    SampleRecord r;
    // Form shares: ООО 30%, АО 8%, ЗАО 3%, ИП 8%, МУП 6%, city bodies 5%, numbered institutions
    // 22% and premises 18%.
    const std::uint32_t form = m_random.below(100);
    if (form < 30) {
        r.fio = u"ООО " + quoted(brand());
    } else if (form < 38) {
        r.fio = u"АО " + quoted(brand());
    } else if (form < 41) {
        r.fio = u"ЗАО " + quoted(brand());
    } else if (form < 49) {
        const bool female = m_random.chance(0.4);
        const QString& s = m_random.pick(v.surnames);
        r.fio = u"ИП " + (female ? feminineSurname(s) : s) + u' ' +
                m_random.pick(female ? v.femaleNames : v.maleNames).front() + u'.' +
                m_random.pick(v.maleNames).front() + u'.';
    } else if (form < 55) {
        r.fio = u"МУП " + quoted(m_random.pick(v.municipal));
    } else if (form < 60) {
        r.fio = m_random.pick(v.cityBodies);
    } else if (form < 82) {
        const QStringList parts = m_random.pick(v.numbered).split(u'|');
        // For example, школа|60 gives a name from школа № 1 to школа № 60.
        r.fio = parts[0] + u" № " + QString::number(1 + m_random.below(std::uint32_t(parts[1].toUInt())));
    } else {
        r.fio = m_random.pick(v.premises) + u' ' + quoted(m_random.pick(v.orgWords));
    }
    // Stored before any department is appended, so a partner row can reuse the bare name with its
    // own department.
    m_lastFamily = r.fio;
    // Companies and offices list their departments; shops and sole traders do not.
    const bool hasDepartments = form < 41 || (form >= 49 && form < 82);
    if (hasDepartments && m_random.chance(0.3))
        r.fio += u' ' + m_random.pick(v.departments);
    placeAt(r, street, false);
    return r;
}

SampleRecord SampleGenerator::partnerOf(const SampleRecord& r, bool organisationRow) {
    // Two records on one line: a family in one flat, or two offices of one organisation.
    SampleRecord p;
    if (organisationRow) {
        const Vocabulary& v = vocabulary();
        QString department;
        // Drawn again while the original row already ends with this department, so the two rows
        // name different departments.
        do {
            department = m_random.pick(v.departments);
        } while (r.fio.endsWith(department));
        p.fio = m_lastFamily + u' ' + department;
    } else {
        // A copy is passed so that familyOf does not point into m_lastFamily, which person()
        // assigns.
        const QString family = m_lastFamily;
        p = person(nullptr, &family);
    }
    // The partner shares the phone and the full address of the original row.
    p.tel = r.tel;
    p.idUl = r.idUl;
    p.ul = r.ul;
    p.dom = r.dom;
    p.kv = r.kv;
    return p;
}

SampleRecord SampleGenerator::next() {
    if (atEnd())
        return {};
    // Queued partners count against the row total, so new rows stop once the emitted and queued
    // rows together reach m_rows.
    const bool roomForNew = m_emitted + std::int64_t(m_pending.size()) < m_rows;
    auto due = std::min_element(m_pending.begin(), m_pending.end(),
                                [](const Pending& a, const Pending& b) { return a.due < b.due; });
    // The partner due earliest is emitted once its position is reached, or whenever no new row
    // fits, which drains the queue at the end.
    if (due != m_pending.end() && (due->due <= m_emitted || !roomForNew)) {
        SampleRecord r = std::move(due->record);
        m_pending.erase(due);
        ++m_emitted;
        return r;
    }

    const Street* street = nullptr;
    // About 0.5% of rows have no street.
    if (!m_random.chance(0.005)) {
        const int at = int(m_random.below(std::uint32_t(m_streetCumulative.back())));
        const auto it = std::upper_bound(m_streetCumulative.begin(), m_streetCumulative.end(), at);
        street = &velgradStreets()[size_t(it - m_streetCumulative.begin())];
    }
    const bool organisationRow = m_random.chance(0.2);
    SampleRecord r = organisationRow ? organisation(street) : person(street);
    // Each new row takes the next index, so no two new rows share a phone number; only partners
    // reuse the original row's phone.
    r.tel = phoneNumber(m_numbersUsed++);
    // A partner is queued only if it and this row both still fit in m_rows. For example, with
    // m_emitted at 100 and a draw of 42, the partner is due at 143 and comes out once 143 rows
    // have been emitted.
    if (m_random.chance(0.005) && m_emitted + std::int64_t(m_pending.size()) + 2 <= m_rows)
        m_pending.push_back({m_emitted + 1 + m_random.below(5000), partnerOf(r, organisationRow)});
    ++m_emitted;
    return r;
}

} // namespace admin
