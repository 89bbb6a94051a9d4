"""Creates a SQLite database file from an SQL script: make_sqlite.py DATABASE SCRIPT."""
import sqlite3
import sys

with open(sys.argv[2], encoding="utf-8") as script:
    connection = sqlite3.connect(sys.argv[1])
    connection.executescript(script.read())
    connection.commit()
    connection.close()
