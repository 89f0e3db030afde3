#pragma once

#include <QString>
#include <QStringList>

namespace store {

// One directory record: the six text columns of AB_DATA in their order. A missing value is an
// empty text.
struct Record {
    QString tel, fio, idUl, ul, dom, kv;

    QStringList values() const { return {tel, fio, idUl, ul, dom, kv}; }
    static Record fromValues(const QStringList& v) {
        Record r;
        QString* fields[] = {&r.tel, &r.fio, &r.idUl, &r.ul, &r.dom, &r.kv};
        for (int i = 0; i < 6 && i < v.size(); ++i)
            *fields[i] = v[i];
        return r;
    }
    bool operator==(const Record&) const = default;
};

} // namespace store
