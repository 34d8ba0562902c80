#!/usr/bin/env bash
echo "end-to-end suite: not written yet"
