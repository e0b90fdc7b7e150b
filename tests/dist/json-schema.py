#!/usr/bin/env python3
# Validates a JSON document against a schema of docs/schemas; prints every error.
#   json-schema.py SCHEMA.json DOCUMENT-TEXT
import json, sys
import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft7Validator.check_schema(schema)
try:
    document = json.loads(sys.argv[2])
except ValueError as e:
    print("not JSON: %s" % e)
    sys.exit(1)
errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(document), key=lambda e: list(e.path))
for e in errors:
    # oneOf: the error of the branch that fits best.
    best = jsonschema.exceptions.best_match(e.context) if e.context else e
    print("%s: %s" % ("/".join(str(p) for p in best.path) or "(document)", best.message))
sys.exit(1 if errors else 0)
