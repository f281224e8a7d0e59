"""Writes the two statement uploads of the bank figure (bench/README.md): a
year of a busy account as one MT940 file and as one CAMT.053 file, each of N
lines, in the shapes of the public samples (a Dutch structured MT940 with
/EREF/NAME/REMI/IBAN in :86:, a camt.053.001.02 statement with one TxDtls per
entry), wrapped as POST /api/v1/bankimport bodies.

    bank_statements.py --lines N --mt940-company A --camt-company B --out DIR

Most lines are credits that name an invoice number "2025-NNNN" of the seeded
companies (numbers 1 to N), with amounts that are not the seeded invoices'
total, so each finds its invoice by number; every fifth line is a debit. The
CAMT file has no indentation, no currency attributes (EUR is the default) and no
related parties: 10,000 entries must fit the request body limit of 2 MiB.
"""
import argparse
import json
import os

BODY_LIMIT = 2 * 1024 * 1024


def line_facts(i):
    day = 1 + (i * 365 // 10000) % 365
    month, mday = 1 + (day - 1) // 31 % 12, 1 + (day - 1) % 28
    amount = f"{40 + (i * 7) % 600}.{i % 100:02d}"
    debit = i % 5 == 4
    number = f"2025-{1 + i % 10000:04d}"
    return month, mday, amount, debit, number


def mt940(lines):
    out = [":20:BENCH", ":25:NL91ABNA0417164300", ":28C:1/1", ":60F:C250101EUR1000,00"]
    for i in range(lines):
        month, mday, amount, debit, number = line_facts(i)
        mark = "D" if debit else "C"
        out.append(f":61:25{month:02d}{mday:02d}{month:02d}{mday:02d}{mark}{amount.replace('.', ',')}NTRFNONREF")
        out.append(f":86:/EREF/E2E{i:06d}/NAME/KLANT {i % 997}/REMI/FACTUUR {number}/IBAN/NL{i % 89:02d}BANK0{i:09d}")
    out.append(":62F:C251231EUR1000,00")
    return "\n".join(out) + "\n"


def camt(lines):
    entries = []
    for i in range(lines):
        month, mday, amount, debit, number = line_facts(i)
        entries.append(
            f"<Ntry><NtryRef>B{i:06d}</NtryRef><Amt>{amount}</Amt>"
            f'<CdtDbtInd>{"DBIT" if debit else "CRDT"}</CdtDbtInd><BookgDt><Dt>2025-{month:02d}-{mday:02d}</Dt>'
            f"</BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>Factuur {number}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>")
    return ('<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">'
            "<BkToCstmrStmt><Stmt><Id>BENCH</Id><Acct><Id><IBAN>NL91ABNA0417164300</IBAN></Id></Acct>"
            + "".join(entries) + "</Stmt></BkToCstmrStmt></Document>")


def write_body(path, company, content):
    body = json.dumps({"company_id": company, "filename": os.path.basename(path), "content": content})
    if len(body) > BODY_LIMIT:
        raise SystemExit(f"{path}: {len(body)} bytes is above the request body limit")
    with open(path, "w") as f:
        f.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int, required=True)
    parser.add_argument("--mt940-company", required=True)
    parser.add_argument("--camt-company", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    write_body(os.path.join(args.out, "mt940.json"), args.mt940_company, mt940(args.lines))
    write_body(os.path.join(args.out, "camt053.json"), args.camt_company, camt(args.lines))


if __name__ == "__main__":
    main()
