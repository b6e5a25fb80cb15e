#!/usr/bin/env bash
# Seeds for the vector document fuzzer: a small keyboard drawing, plain and as a gzip member, and
# two documents that once broke the loader and the renderer: a number with an exponent beyond any
# double, and a root element of no height and an enormous width (art bounds far beyond the range).
# Usage: zep_fuzz_vectordocument.sh BUILD_DIR CORPUS_DIR
python3 - "$2" <<'PY'
import gzip, pathlib, sys
corpus = pathlib.Path(sys.argv[1])
text = ('{"format":"ZEPUI","schemaVersion":1,"metadata":{"artBounds":{"x":0,"y":0,"width":40,"height":30},'
        '"masterVolumeElementIds":["ring"]},"elements":['
        '{"type":"rect","geometry":{"x":0,"y":0,"width":40,"height":30},"fill":{"type":"linear","angle":90,'
        '"stops":[{"position":0,"color":"ff303030"},{"position":1,"color":"#101010"}]}},'
        '{"type":"group","opacity":0.9,"children":['
        '{"type":"rect","name":"白键 72","geometry":{"x":0,"y":10,"width":10,"height":20},"fill":{"type":"solid","color":"fff0f0f0"}},'
        '{"type":"rect","name":"白键前端 72","geometry":{"x":0,"y":26,"width":10,"height":4},"fill":{"type":"solid","color":"ffd0d0d0"}},'
        '{"type":"path","id":"k","name":"黑键 73","geometry":{"x":7,"y":10,"width":6,"height":12},"fillRule":"nonzero",'
        '"contours":[{"nodes":[{"x":7,"y":10},{"x":13,"y":10,"outX":13,"outY":14},{"x":13,"y":22},{"x":7,"y":22,"inX":7,"inY":20}]}]}]},'
        '{"type":"ellipse","id":"jv_396","geometry":{"x":30,"y":2,"width":4,"height":4},"fill":{"type":"solid","color":"ff203020"}},'
        '{"type":"knob","id":"ring","geometry":{"x":20,"y":2,"width":8,"height":8,"rotation":15},"control":{"defaultValue":0.4}},'
        '{"type":"slider","geometry":{"x":20,"y":12,"width":16,"height":4},"control":{"orientation":"horizontal"},'
        '"stroke":{"enabled":true,"width":1,"color":"ffffffff","join":"bevel","cap":"square"}},'
        '{"type":"text","geometry":{"x":0,"y":0,"width":30,"height":8},"text":{"content":"A\\nB","fontSize":6,"alignment":"center"}}'
        ']}').encode('utf-8')
(corpus / 'plain.zepui').write_bytes(text)
(corpus / 'packed.zepui').write_bytes(gzip.compress(text, mtime=0))
(corpus / 'huge-exponent.zepui').write_bytes(
    b'{"format":"ZEPUI","schemaVersion":1,"elements":[{"type":"rect","geometry":{"x":4e33333333333}}]}')
(corpus / 'no-height.zepui').write_bytes(
    b'{"format":"ZEPUI","schemaVersion":1,"elements":[{"type":"rect","geometry":{"x":0,"y":0,"width":999999999916},'
    b'"fill":{"type":"solid","color":"ff000000"}}]}')
PY
